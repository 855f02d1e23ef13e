// Recording doubles of the windows the link talks to (no test framework needed).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "fake_port.h"
#include "link/link.h"

namespace zep::link::test {

struct FakeLog : LogHost {
    bool packet = true, debug = false, stamp = false, toFile = false;
    struct Line {
        std::string text;
        bool toFile;
    };
    std::vector<Line> lines;
    bool packetMode() const override { return packet; }
    bool debugMode() const override { return debug; }
    bool timeStamp() const override { return stamp; }
    bool saveToFile() const override { return toFile; }
    void addLine(const std::string& line, bool f) override { lines.push_back({line, f}); }
};

struct FakeNote : NoteHost {
    std::vector<std::string> records;  // "sent 50 13" / "received 01 02"
    void RecordTraffic(const std::uint8_t* b, std::size_t n, bool received) override {
        records.push_back((received ? "received " : "sent ") + hexOf(b, n));
    }
};

struct FakeReg : RegHost {
    bool little = false, bitRead = false, bitWrite = false, byteAccess = false, shareRequested = false;
    int bitNumber = 0;
    bool byteWrite = false;
    std::uint32_t byteAddress = 0;
    std::uint8_t newByte = 0;
    std::vector<std::string> calls;
    bool littleEndian() const override { return little; }
    bool pendingBitRead() const override { return bitRead; }
    bool pendingBitWrite() const override { return bitWrite; }
    bool pendingByteAccess() const override { return byteAccess; }
    bool shareMemoryBaseRequested() const override { return shareRequested; }
    int pendingBitNumber() const override { return bitNumber; }
    bool byteAccessWrite() const override { return byteWrite; }
    std::uint32_t byteAccessAddress() const override { return byteAddress; }
    std::uint8_t byteAccessNewByte() const override { return newByte; }
    void completeBitWrite(std::uint32_t v) override { calls.push_back("bitWrite " + std::to_string(v)); }
    void showBit(bool set) override { calls.push_back(set ? "bit 1" : "bit 0"); }
    void setShareMemoryBase(std::uint32_t v) override { calls.push_back("share " + std::to_string(v)); }
    void clearByteAccess() override {
        byteAccess = false;
        calls.push_back("clearByte");
    }
    void writeBackWord(std::uint32_t w) override {
        char b[16];
        std::snprintf(b, sizeof b, "%08X", w);
        calls.push_back(std::string("writeBack ") + b);
    }
    void showData(const std::string& t) override { calls.push_back("data " + t); }
};

struct FakeRefresh : RefreshHost {
    std::vector<std::string> calls;
    void setCurrentRowData(const std::string& t) override { calls.push_back("row " + t); }
    void showBitInRow(bool set) override { calls.push_back(set ? "rowBit 1" : "rowBit 0"); }
    void rowAnswered() override { calls.push_back("answered"); }
};

struct FakeDump : DumpHost {
    bool owns = false, bulk = false, collect = false, active = false;
    std::uint32_t done = 0, total = 0, progress = 0;
    std::vector<std::string> texts;
    int nextRequests = 0, finishes = 0;
    bool workerOwnsPort() const override { return owns; }
    bool bulkDump() const override { return bulk; }
    bool collecting() const override { return collect; }
    bool dumpActive() const override { return active; }
    std::uint32_t doneCount() const override { return done; }
    std::uint32_t totalBytes() const override { return total; }
    void setProgress(std::uint32_t c) override { progress = c; }
    void CollectDumpText(const std::string& t) override { texts.push_back(t); }
    void SendNextDumpRequest() override { ++nextRequests; }
    void FinishDump() override { ++finishes; }
};

struct FakeHw : HwHost {
    int row = 0;
    std::vector<std::string> rows;
    int abandons = 0;
    int hwInfoRow() const override { return row; }
    void deliverRow(const std::uint8_t b[4]) override {
        rows.push_back(hexOf(b, 4));
        row = 0;
    }
    void abandonRequest() override {
        ++abandons;
        row = 0;
    }
};

struct FakeAutoTest : AutoTestHost {
    std::vector<int> keys;
    bool waiting = false;
    std::vector<std::string> randEdits;
    void keyByte(std::uint8_t b) override { keys.push_back(b); }
    bool waitingForRead() const override { return waiting; }
    void setRandEdit(const std::string& t) override { randEdits.push_back(t); }
};

struct FakeScript : ScriptHost {
    std::vector<std::string> lines;
    void output(const std::string& l) override { lines.push_back(l); }
};

struct FakeFrame : FrameHost {
    std::vector<int> baudItems, comIndexes;
    int pollRestarts = 0;
    void baudItemChanged(int item) override { baudItems.push_back(item); }
    void comIndexChanged(int index) override { comIndexes.push_back(index); }
    void restartPollTimer() override { ++pollRestarts; }
    std::vector<std::string> lost;
    void portLost(const std::string& device) override { lost.push_back(device); }
};

}  // namespace zep::link::test

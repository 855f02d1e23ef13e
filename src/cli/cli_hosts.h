// The windows the command-line tool stands in for: the Log window (its lines go
// to a stream), the Register Access data box (the value of one read) and the
// message boxes (written to standard error).
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "link/hosts.h"
#include "platform/dialogs.h"

namespace zep::cli {

// Print packets and traffic lines, formed as the Log window forms them with "save
// log to file" down: the stream is the tool's log file.
class CliLog final : public link::LogHost {
public:
    explicit CliLog(std::ostream& stream) : stream_(&stream) {}
    void setStream(std::ostream& stream) { stream_ = &stream; }

    bool packetMode() const override { return true; }
    bool debugMode() const override { return false; }
    bool timeStamp() const override { return false; }
    bool saveToFile() const override { return true; }
    void addLine(const std::string& line, bool toFile) override;

private:
    std::ostream* stream_;
};

// The Register Access side of a single read: the byte order and the data box.
// No bit, byte-in-word or shared-memory access is ever pending here.
class CliReg final : public link::RegHost {
public:
    bool little = false;

    bool littleEndian() const override { return little; }
    bool pendingBitRead() const override { return false; }
    bool pendingBitWrite() const override { return false; }
    bool pendingByteAccess() const override { return false; }
    bool shareMemoryBaseRequested() const override { return false; }
    int pendingBitNumber() const override { return 0; }
    bool byteAccessWrite() const override { return false; }
    std::uint32_t byteAccessAddress() const override { return 0; }
    std::uint8_t byteAccessNewByte() const override { return 0; }
    void completeBitWrite(std::uint32_t) override {}
    void showBit(bool) override {}
    void setShareMemoryBase(std::uint32_t) override {}
    void clearByteAccess() override {}
    void writeBackWord(std::uint32_t) override {}
    void showData(const std::string& text) override { data_ = text; }

    const std::optional<std::string>& data() const { return data_; }
    void clearData() { data_.reset(); }

private:
    std::optional<std::string> data_;
};

// Message boxes as lines on a stream ("Caption: text"; the plain box has no
// caption). Questions take their first button, file dialogs are cancelled.
class StreamDialogs final : public Dialogs {
public:
    explicit StreamDialogs(std::ostream& stream) : stream_(stream) {}
    int message(const std::string& text, const std::string& caption, unsigned flags) override;
    std::optional<std::string> openFile(const std::string&, const std::string&, const std::string&) override {
        return std::nullopt;
    }
    std::optional<std::string> saveFile(const std::string&, const std::string&, const std::string&) override {
        return std::nullopt;
    }
    int messageCount() const { return count_; }

private:
    std::ostream& stream_;
    int count_ = 0;
};

// Installs a Dialogs service for a scope and puts the previous one back.
class ScopedDialogs {
public:
    explicit ScopedDialogs(Dialogs& d) : previous_(setDialogs(&d)) {}
    ~ScopedDialogs() { setDialogs(previous_); }
    ScopedDialogs(const ScopedDialogs&) = delete;
    ScopedDialogs& operator=(const ScopedDialogs&) = delete;

private:
    Dialogs* previous_;
};

}  // namespace zep::cli

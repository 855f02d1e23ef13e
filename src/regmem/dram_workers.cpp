#include "regmem/dram_workers.h"

#include <sys/prctl.h>

#include <algorithm>
#include <cstdio>
#include <exception>

#include "common/sidefile.h"
#include "common/zepbase.h"
#include "link/packet_reader.h"
#include "link/resync.h"
#include "platform/clock.h"
#include "regmem/memload.h"

namespace zep::regmem {

namespace {

// A dump's file, by the transfer rule of SideFile: written as NAME.partial, renamed
// over NAME once the whole length is in, kept beside the old NAME when the dump is
// cut short, and gone when nothing arrived.
class PartFile {
public:
    bool open(const std::string& path) { return file_.open(path, kPartialSuffix); }
    bool write(const std::uint8_t* b, std::size_t n) { return file_.write(b, n); }
    bool commit() { return file_.commit(); }
    // Keeps what was written; the side file's name.
    const std::string& keep() {
        file_.keep();
        return file_.name();
    }

private:
    SideFile file_;
};

void be32(std::vector<std::uint8_t>& v, std::uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<std::uint8_t>(x >> s));
}

std::string n2s(std::uint64_t n) { return std::to_string(n); }

std::string hex4(const std::uint8_t* b) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X %02X %02X %02X", b[0], b[1], b[2], b[3]);
    return text;
}

}  // namespace

std::vector<std::uint8_t> BigDumpFileBytes(const std::vector<std::uint8_t>& received) {
    const std::size_t whole = received.size() / 4 * 4;
    std::vector<std::uint8_t> out(whole + BigDumpFillBytes(received.size()) + (received.size() - whole));
    SwapWordBytes(received.data(), out.data(), whole);
    // The bytes of an unfinished word go where the whole word would have put them (its
    // first byte last); the missing ones, at the word's start, stay zero.
    for (std::size_t k = whole; k < received.size(); ++k) out[whole + 3 - (k - whole)] = received[k];
    return out;
}

std::size_t BigDumpFillBytes(std::uint64_t received) { return received % 4 == 0 ? 0 : 4 - received % 4; }

bool IsBlockReadAnswer(const std::uint8_t header[4], std::uint64_t byteCount) {
    const std::uint8_t h = header[0];
    if ((h & 0xA0) == 0xA0) return false;
    const std::uint32_t announced = h < 0x80 ? h : ((h & 0x40) ? header[1] * 256u + header[2] : header[1]);
    if (announced == byteCount) return true;
    return byteCount > 0xFFFF && (h & 0xC0) == 0xC0;
}

std::vector<std::uint8_t> LoadChunkRequest(const std::uint8_t* bytes, std::size_t e) {
    std::vector<std::uint8_t> r(13, 0);
    r[0] = 0x46;
    if (e == 12) {
        for (std::size_t g = 0; g < 12; g += 4)
            for (std::size_t k = 0; k < 4; ++k) r[1 + g + k] = bytes[g + 3 - k];
    } else {
        std::copy(bytes, bytes + std::min<std::size_t>(e, 12), r.begin() + 1);
    }
    return r;
}

DramWorker::~DramWorker() {
    stop();
    join();
}

void DramWorker::join() {
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool DramWorker::startBigDump(const _struDumpInfo& info, DramCallbacks callbacks) {
    return launch([this, info] { return bigDump(info); }, std::move(callbacks));
}

bool DramWorker::startFast(const FastDramJob& job, DramCallbacks callbacks) {
    if (job.transferMode == 1) return launch([this, job] { return fastLoad(job); }, std::move(callbacks));
    // Prints the user stopped in the Log window stay stopped after the stream.
    FastDramJob dump = job;
    if (link_.printsStopped()) dump.resumePrints = false;
    return launch([this, dump] { return fastDump(dump); }, std::move(callbacks));
}

bool DramWorker::launch(std::function<DramResult()> body, DramCallbacks callbacks) {
    if (running_.load()) return false;
    join();
    lease_ = std::make_unique<link::PortLease>(link_);
    if (!lease_->held()) {
        lease_.reset();
        return false;
    }
    stopRequested_.store(false);
    running_.store(true);
    callbacks_ = std::move(callbacks);
    thread_ = std::thread([this, body = std::move(body)] {
        // The carriage pauses 1 ms after every piece it sends (13 a load chunk): without
        // the kernel's default 50 us timer slack each pause ends when it should.
        (void)::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        lease_->enter();
        DramResult r;
        try {
            r = body();
        } catch (const std::exception& e) {
            // Out of memory or a failing library call: the job ends with a message and
            // the port goes back to the window; a file it was writing keeps the old one.
            r = DramResult{};
            r.messages.push_back({std::string("The transfer stopped: ") + e.what(), "Zeptool"});
        }
        for (const link::LinkMessage& m : lease_->takeMessages()) r.messages.push_back({m.text, m.caption});
        lease_->release();
        running_.store(false);
        if (callbacks_.finished) callbacks_.finished(r);
    });
    return true;
}

IoResult DramWorker::readSome(std::uint8_t* buf, std::size_t n, int gapMs) {
    // In slices, so that a stop request is noticed within a tenth of a second.
    for (int waited = 0;;) {
        const int slice = std::min(100, gapMs - waited);
        const IoResult r = lease_->port().read(buf, n, std::max(slice, 0));
        if (r.count > 0 || !r.ok() || stopRequested_.load()) return r;
        waited += std::max(slice, 1);
        if (waited >= gapMs) return r;
    }
}

DramWorker::Boundary DramWorker::findBoundary(bool quietOnly, std::vector<std::uint8_t>& tail,
                                              PortError& error) {
    // What the line holds now is whatever the board said while nobody listened, cut
    // anywhere: it goes, and the boundary is looked for in what comes after it. A
    // purge also drops what was written and not yet taken by the board, so the quiet
    // wait after a stop only reads its way past: the stop may still be on its way.
    if (!quietOnly) lease_->port().purge();
    link::Resync hunt;
    hunt.start();
    const std::uint64_t deadline = clock().nowMs() + kSettleMs;
    std::uint8_t buf[512];
    for (;;) {
        if (stopRequested_.load()) return Boundary::Stopped;
        const IoResult r = readSome(buf, sizeof buf, kQuietTickMs);
        if (!r.ok()) {
            error = r.error;
            return Boundary::PortFailed;
        }
        if (stopRequested_.load()) return Boundary::Stopped;
        if (r.count == 0) {
            tail.clear();
            if (!quietOnly) (void)hunt.feed(nullptr, 0, link_.framing(), tail);
            return Boundary::Found;
        }
        if (!quietOnly && hunt.feed(buf, r.count, link_.framing(), tail)) return Boundary::Found;
        if (clock().nowMs() >= deadline) return Boundary::NeverSettled;
    }
}

DramResult DramWorker::bigDump(const _struDumpInfo& info) {
    DramResult result;
    if (stopRequested_.load() || info.mode != 0 || info.skip != 0) return result;
    // The words go into NAME.partial as they come; it takes the old file's place only
    // once all of them are in. Nothing the length asks for is held in memory, so a
    // length of billions of words costs no more than one of 256.
    PartFile file;
    if (!file.open(info.fileName)) {
        result.messages.push_back({"Error open " + info.fileName + " for write !!", "Zeptool"});
        return result;
    }
    const std::uint64_t byteCount = std::uint64_t{info.length} * 4;
    const std::string leftAsItWas = "the file " + info.fileName + " was left as it was.";
    auto portFailedText = [](PortError e) {
        return "stopped: the port failed (" + std::string(portErrorText(e)) + ")";
    };
    // The answer is a packet like any other: the request goes out only once the
    // receiving side knows where packets begin, so that the prints the firmware had
    // on the line are passed over whole and the block's header is found where it is.
    link::PacketReader packets(link::Framing::Word);
    if (byteCount > 0) {
        std::vector<std::uint8_t> tail;
        PortError error = PortError::None;
        switch (findBoundary(false, tail, error)) {
            case Boundary::Found:
                break;
            case Boundary::Stopped:
                result.messages.push_back(
                    {"Dram dump cancelled before any byte arrived; " + leftAsItWas, "Zeptool"});
                return result;
            case Boundary::PortFailed:
                result.messages.push_back(
                    {"Dram dump " + portFailedText(error) + " before any byte arrived; " + leftAsItWas,
                     "Zeptool"});
                return result;
            case Boundary::NeverSettled:
                result.messages.push_back(
                    {"Dram dump: the board's output never settled into whole packets, so "
                     "the block read was not sent; " +
                         leftAsItWas,
                     "Zeptool"});
                return result;
        }
        link::PacketEvent ev;
        for (std::size_t pos = 0; pos < tail.size();)
            pos += packets.feed(tail.data() + pos, tail.size() - pos, false, ev);
    }
    std::vector<std::uint8_t> request{0x30, 0x00, 0x00, 0x00, 0x09, 0x30};
    be32(request, info.address);
    request.push_back(0x30);
    be32(request, info.length);
    (void)link_.WriteRaw(request.data(), request.size());

    if (callbacks_.progressRange) callbacks_.progressRange(byteCount);
    if (callbacks_.progress) callbacks_.progress(0);
    std::uint64_t got = 0;
    bool written = true;
    std::vector<std::uint8_t> group;  // received bytes of a word not yet complete
    auto take = [&](const std::uint8_t* b, std::size_t n) {
        got += n;
        group.insert(group.end(), b, b + n);
        const std::size_t whole = group.size() / 4 * 4;
        if (whole == 0) return;
        const std::vector<std::uint8_t> words =
            BigDumpFileBytes(std::vector<std::uint8_t>(group.begin(), group.begin() + whole));
        written = written && file.write(words.data(), words.size());
        group.erase(group.begin(), group.begin() + static_cast<std::ptrdiff_t>(whole));
    };

    // Prints before the answer are passed over; the first other packet must be the
    // block read's answer, whose header goes and whose payload is the words. The board
    // may take a while to start.
    std::uint8_t header[4] = {};
    int headerCount = 0;
    bool answered = false;
    std::uint8_t buf[256];
    PortError failure = PortError::None;
    while (byteCount > 0 && !answered && !stopRequested_.load()) {
        const IoResult r = readSome(buf, sizeof buf, 100);
        for (std::size_t i = 0; i < r.count && !answered; ++i) {
            if (packets.idle()) headerCount = 0;
            if (!packets.inPayload() && headerCount < 4) header[headerCount++] = buf[i];
            link::PacketEvent ev;
            (void)packets.feed(buf + i, 1, true, ev);
            const bool replyBegins =
                ev.kind == link::PacketEventKind::Reply || (packets.inPayload() && !packets.inPrint());
            if (!replyBegins) continue;
            if (!IsBlockReadAnswer(header, byteCount)) {
                result.messages.push_back({"Dram dump: the board's answer is not the block read's (header " +
                                               hex4(header) + " where " + n2s(byteCount) +
                                               " bytes were asked for); nothing was kept, and " + leftAsItWas,
                                           "Zeptool"});
                return result;
            }
            answered = true;
            take(buf + i + 1, static_cast<std::size_t>(std::min<std::uint64_t>(r.count - i - 1, byteCount)));
            if (got > 0 && callbacks_.progress) callbacks_.progress(got);
        }
        if (!r.ok()) {
            failure = r.error;
            break;
        }
    }
    while (got < byteCount && failure == PortError::None && !stopRequested_.load()) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(256, byteCount - got));
        const IoResult r = readSome(buf, want, 100);
        take(buf, r.count);
        if (r.count > 0 && callbacks_.progress) callbacks_.progress(got);
        if (!r.ok()) failure = r.error;
    }
    const bool stopped = got < byteCount && failure == PortError::None;
    result.bytes = got;
    if (got == 0 && byteCount > 0) {
        const std::string how = stopped ? "cancelled" : portFailedText(failure);
        result.messages.push_back(
            {"Dram dump " + how + " before any byte arrived; " + leftAsItWas, "Zeptool"});
        return result;
    }
    // An unfinished last word goes in whole, its missing bytes zero fill.
    const std::vector<std::uint8_t> last = BigDumpFileBytes(group);
    written = written && file.write(last.data(), last.size());
    const std::size_t fill = BigDumpFillBytes(got);
    if (!written || (got == byteCount && !file.commit())) {
        result.messages.push_back({"Error open " + info.fileName + " for write !!", "Zeptool"});
        return result;
    }
    if (got < byteCount) {
        // Cut short: what arrived is kept beside the old file, which stays as it was.
        const std::string partial = file.keep();
        std::string where = "they are in " + partial + ", and " + leftAsItWas;
        if (fill > 0) {
            const std::string bytes = n2s(fill) + (fill == 1 ? " byte" : " bytes");
            where += " The last word came with " + n2s(4 - fill) +
                     " of its 4 bytes: they stand where the whole word would have put them, and the " +
                     bytes + " before them in the file's last 4 are zero fill.";
        }
        if (stopped) {
            if (callbacks_.progress) callbacks_.progress(got);
            result.messages.push_back({"Dram dump " + n2s(got) +
                                           " bytes to file!! The dump was cancelled after " + n2s(got) +
                                           " of " + n2s(byteCount) + " bytes; " + where,
                                       "Zeptool"});
        } else {
            // A pulled cable ends the dump, and the user hears why.
            result.messages.push_back({"Dram dump " + portFailedText(failure) + " after " + n2s(got) +
                                           " of " + n2s(byteCount) + " bytes; " + where,
                                       "Zeptool"});
        }
        return result;
    }
    result.complete = true;
    if (callbacks_.progress) callbacks_.progress(byteCount);
    if (byteCount == 0)
        result.messages.push_back({"Dram dump 0 Bytes to file!", "Zeptool"});
    else
        result.messages.push_back(
            {"Dram dump " + n2s(byteCount) + " BYTES to file " + info.fileName, "Zeptool"});
    return result;
}

DramResult DramWorker::fastDump(const FastDramJob& job) {
    DramResult result;
    PartFile file;
    if (!file.open(job.fileName)) {
        result.messages.push_back({"Error open " + job.fileName + " for write !!", "Zeptool"});
        return result;
    }
    const std::string leftAsItWas = "the file " + job.fileName + " was left as it was";
    // The stream is raw bytes with no header: a print that reached the line before it
    // could not be told from its first bytes. So the firmware stops printing first,
    // the line is read until it has been quiet for a tick (what it had queued is out),
    // and only then is the stream asked for; the prints resume after it, whatever the
    // way out.
    link_.SendStopLog();
    struct Resume {
        link::Link& link;
        bool on;
        ~Resume() {
            if (on) link.SendResumeLog();
        }
    } resume{link_, job.resumePrints};
    {
        std::vector<std::uint8_t> tail;
        PortError error = PortError::None;
        switch (findBoundary(true, tail, error)) {
            case Boundary::Found:
                break;
            case Boundary::Stopped:
                result.messages.push_back(
                    {"DRAM dump cancelled before any byte arrived; " + leftAsItWas + ".", "Zeptool"});
                return result;
            case Boundary::PortFailed:
                result.messages.push_back({"Cannot read message 0 !! The port failed (" +
                                               std::string(portErrorText(error)) + "); " + leftAsItWas + ".",
                                           "Zeptool"});
                return result;
            case Boundary::NeverSettled:
                result.messages.push_back(
                    {"DRAM dump: the board went on printing after it was told to stop, so "
                     "the stream was not asked for; " +
                         leftAsItWas + ".",
                     "Zeptool"});
                return result;
        }
    }
    // No purge here either: the line was read until quiet, and a purge could drop a
    // stop the board has not yet read.
    std::vector<std::uint8_t> request;
    if (job.kind == 4 || job.kind == 5) {
        request.push_back(0x66);
    } else {
        request.push_back(0x18);
        request.push_back(static_cast<std::uint8_t>(job.kind));
    }
    be32(request, job.address);
    be32(request, job.length);
    (void)link_.SendCommand(request.data(), request.size());

    const std::uint64_t total = job.length;
    std::uint64_t got = 0;
    std::uint8_t buf[100];
    // Cut short: with anything read, it is kept in NAME.partial beside the old file.
    auto cutShort = [&](const std::string& text) {
        result.bytes = got;
        if (got == 0) {
            result.messages.push_back(
                {text + " The file " + job.fileName + " was left as it was.", "Zeptool"});
            return result;
        }
        const std::string partial = file.keep();
        result.messages.push_back(
            {text + " The bytes read are in " + partial + ", and " + leftAsItWas + ".", "Zeptool"});
        return result;
    };
    while (got < total) {
        if (stopRequested_.load() && got == 0) {
            result.messages.push_back(
                {"DRAM dump cancelled before any byte arrived; " + leftAsItWas +
                     ". The board may still send its stream; the link answers again once "
                     "it has ended.",
                 "Zeptool"});
            return result;
        }
        if (stopRequested_.load())
            return cutShort(
                "DRAM dump cancelled after " + n2s(got) + " of " + n2s(total) +
                " BYTES. The board still sends the rest of its stream; the link answers again once "
                "it has ended.");
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buf, total - got));
        const IoResult r = readSome(buf, want, kStreamGapMs);
        if (r.count > 0) {
            if (!file.write(buf, r.count)) {
                result.messages.push_back({"Error open " + job.fileName + " for write !!", "Zeptool"});
                return result;
            }
            got += r.count;
            if (callbacks_.progress) callbacks_.progress(got);
        }
        if (!r.ok())
            return cutShort("Cannot read message " + n2s(got) + " !! The port failed (" +
                            std::string(portErrorText(r.error)) + ").");
        if (r.count == 0 && !stopRequested_.load())
            return cutShort("Cannot read message " + n2s(got) + " !!");
        // Only a read that did not fill up pauses: the stream is then ahead of the line.
        if (r.count > 0 && r.count < want) clock().sleepMs(1);
    }
    // With the prints stopped nothing else is on the line: a byte after the length
    // says the stream was not the one asked for.
    {
        const IoResult r = readSome(buf, sizeof buf, kQuietTickMs);
        if (r.count > 0)
            return cutShort("DRAM dump: the board sent more than the " + n2s(total) +
                            " BYTES asked for, so they are not the memory asked for.");
    }
    if (!file.commit()) {
        result.messages.push_back({"Error open " + job.fileName + " for write !!", "Zeptool"});
        return result;
    }
    result.bytes = got;
    result.complete = true;
    result.messages.push_back({"DRAM dump " + n2s(total) + " BYTES to file " + job.fileName, "Zeptool"});
    return result;
}

DramResult DramWorker::fastLoad(const FastDramJob& job) {
    DramResult result;
    ByteBuffer data;
    if (FileSizeOf(job.fileName) == kNoValue || !ReadWholeFile(job.fileName, data)) {
        result.messages.push_back({CantOpenFileText(job.fileName), "Error"});
        return result;
    }
    if (data.size() == 0 || job.length == 0) {
        result.messages.push_back({NothingLoadedText(job.fileName, data.size() == 0), "Error"});
        return result;
    }
    // The smaller of the file and the length goes: the window's length box starts at
    // 256, so a smaller file loads whole, and the end says how much the file gave.
    const std::uint32_t total = static_cast<std::uint32_t>(std::min<std::uint64_t>(data.size(), job.length));
    if (callbacks_.progressRange) callbacks_.progressRange(100);
    SerialPort& port = lease_->port();
    auto fail = [&](const std::string& why) {
        result.messages.push_back({"Transmit Fail!!", ""});
        if (!why.empty()) result.messages.push_back({why, "Zeptool"});
        return result;
    };
    auto ack = [&](std::uint8_t& b) { return readSome(&b, 1, job.ackWaitMs); };

    port.purge();
    std::vector<std::uint8_t> request{0x45};
    be32(request, job.address);
    be32(request, total);
    (void)link_.SendCommand(request.data(), request.size());
    std::uint8_t b = 0;
    IoResult r = ack(b);
    if (!r.ok()) return fail(std::string("The port failed: ") + portErrorText(r.error));
    if (r.count != 1 || b != 0x45) return fail("");

    std::uint32_t sent = 0;
    while (sent < total) {
        if (stopRequested_.load()) {
            result.bytes = sent;
            result.messages.push_back({"Load stopped after " + n2s(sent) + " of " + n2s(total) +
                                           " bytes; the board holds the chunks sent.",
                                       "Zeptool"});
            return result;
        }
        const std::size_t e = std::min<std::size_t>(12, total - sent);
        const std::vector<std::uint8_t> chunk = LoadChunkRequest(data.data() + sent, e);
        bool acked = false;
        for (int attempt = 0; attempt < 11 && !acked && !stopRequested_.load(); ++attempt) {
            if (attempt > 0) clock().sleepMs(100);
            port.purge();
            (void)link_.SendCommand(chunk.data(), chunk.size());
            r = ack(b);
            if (!r.ok()) {
                result.bytes = sent;
                return fail("The port failed (" + std::string(portErrorText(r.error)) + ") after " +
                            n2s(sent) + " of " + n2s(total) + " bytes.");
            }
            acked = r.count == 1 && b == e;
        }
        if (!acked && stopRequested_.load()) continue;  // reported at the top of the loop
        if (!acked) {
            result.bytes = sent;
            return fail("");
        }
        sent += static_cast<std::uint32_t>(e);
        if (callbacks_.progress) callbacks_.progress(std::uint64_t{sent} * 100 / total);
    }
    result.bytes = sent;
    result.complete = true;
    if (total < job.length)
        result.messages.push_back({"The file " + job.fileName + " gave " + n2s(total) + " of the " +
                                       n2s(job.length) + " bytes asked for: " + n2s(total) +
                                       " bytes were loaded.",
                                   "Zeptool"});
    return result;
}

}  // namespace zep::regmem

/*
 * Turns the window's texts and boxes into job parameters, keeps the recent names and the key
 * numbering, and compares or sums image files. Address texts that do not parse, or that reach the
 * limit, fall back to defaults instead of failing the job. CompareImageFiles and ImageCheckSum
 * pull their data piece by piece through FileReader, which closes its descriptor when it goes out
 * of scope. No state is kept here between calls: the name list and the numbering belong to the
 * caller and are changed in place.
 */
#include "flash/flash_form.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/modeword.h"
#include "common/zepbase.h"

namespace zep::flash {

namespace {

// The piece size below is a multiple of this and of both sum sizes. Chunks and blocks therefore
// never straddle two pieces, which the loops below rely on.
constexpr std::size_t kCompareChunk = 2048;
constexpr std::size_t kSumBlock = 256;
constexpr std::uint64_t kSumWindow = 0x10000;
// Both tools read their files in pieces of this size.
constexpr std::size_t kPiece = 1 << 20;
constexpr std::uint64_t kEndRounding = 8192;

// A regular file opened for reading without blocking (a FIFO named by mistake
// would hang the window), read piece by piece.
class FileReader {
public:
    // Anything but a regular file leaves fd_ at -1, so callers must ask ok() before reading. The
    // size is taken once here; a file that changes later is noticed only through what read()
    // returns.
    explicit FileReader(const std::string& name) {
        fd_ = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) return;
        struct stat st {};
        if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
        size_ = static_cast<std::uint64_t>(st.st_size);
    }
    ~FileReader() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor twice.
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    [[nodiscard]] bool ok() const { return fd_ >= 0; }
    [[nodiscard]] std::uint64_t size() const { return size_; }
    // Up to n bytes; fewer only at the end of the file; -1 on a read error.
    long read(std::uint8_t* dst, std::size_t n) {
        // One ::read may deliver less than asked or be interrupted by a signal, so it is repeated
        // until n bytes or the end of the file. After an error the bytes already stored in dst are
        // not reported.
        std::size_t got = 0;
        while (got < n) {
            const ssize_t r = ::read(fd_, dst + got, n - got);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) return -1;
            if (r == 0) break;
            got += static_cast<std::size_t>(r);
        }
        return static_cast<long>(got);
    }

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

std::string Hex8(std::uint64_t v) {
    char text[16];
    // Only the low 32 bits are shown, so an address from 4 GiB on starts again at 00000000.
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(v & 0xFFFFFFFFu));
    return text;
}

}  // namespace

bool IsTransport(int index) { return index >= 0 && index < kTransportCount; }
bool IsUsbTransport(int index) { return index >= 1 && index <= 3; }

const char* TransportCaption(Transport t) {
    static constexpr const char* kCaptions[kTransportCount] = {"RS-232", "Usb --> Dram", "Usb --> Flash",
                                                               "Usb --> ZP6670", "ZP6660 flashless"};
    const int i = static_cast<int>(t);
    return IsTransport(i) ? kCaptions[i] : "";
}

std::uint32_t JobStartAddress(const std::string& flashSA) {
    const std::uint32_t v = ParseHexText(flashSA);
    return v != kNoValue && v < kFlashAddressLimit ? v : 0;
}

std::uint32_t JobEndAddress(const std::string& flashLen) {
    // The limit itself is not accepted as a parsed value but comes back as the fallback: "7FFFFF"
    // stays, while "900000" becomes 0x800000.
    const std::uint32_t v = ParseHexText(flashLen);
    return v != kNoValue && v < kFlashAddressLimit ? v : kFlashAddressLimit;
}

std::string AddressEditText(std::uint32_t value) { return HexText(value, 6); }

std::string RecomputedEndText(std::uint64_t size, const std::string& flashSA) {
    const std::uint32_t start = ParseHexText(flashSA);
    // Added in 64 bits so that a huge file cannot wrap, then clamped before narrowing. A size of
    // 0x12345 from start 0x1000 gives 0x13345, rounded up to 0x14000.
    const std::uint64_t end = RoundUpTo(size + (start == kNoValue ? 0 : start), kEndRounding);
    return AddressEditText(static_cast<std::uint32_t>(std::min<std::uint64_t>(end, 0xFFFFFFFFu)));
}

// With text third in A B C D, the rotation gives C A B D. An unknown text takes the last slot's
// place: D A B C, then D is overwritten. text must not refer to an element of items, because the
// rotation moves the strings before text is copied.
void PromoteRecent(RecentNames& items, const std::string& text) {
    auto at = std::find(items.begin(), items.end(), text);
    if (at == items.end()) at = items.end() - 1;
    std::rotate(items.begin(), at, at + 1);
    items[0] = text;
}

// No search for an equal name is made, so one already in the list then stands there twice. As
// above, name must not refer into items.
void PushRecent(RecentNames& items, const std::string& name) {
    std::rotate(items.begin(), items.end() - 1, items.end());
    items[0] = name;
}

FlashJobKind UpgradeKindOf(const std::string& binName) {
    if (IsModeWord(binName, "identify")) return FlashJobKind::Identify;
    if (IsModeWord(binName, "erase")) return FlashJobKind::Erase;
    return FlashJobKind::Upgrade;
}

FlashJobParams BuildJobParams(const FlashFormState& s, FlashJobKind kind, std::uint32_t cppmKeyNo) {
    // Settled first, because the key number and the file name below depend on the final kind: an
    // "erase" typed as image name must not carry a CPPM key.
    if (kind == FlashJobKind::Upgrade) kind = UpgradeKindOf(s.binName);
    FlashJobParams p;
    p.bridge = s.bridge;
    p.kind = kind;
    p.startAddress = JobStartAddress(s.flashSA);
    p.endAddress = JobEndAddress(s.flashLen);
    p.verify = s.verify;
    p.direct = s.direct;
    p.partialErase = s.partialErase;
    p.highSpeed = s.highSpeed;
    p.serialFlash = s.serialFlash;
    p.handshake = s.handshake;
    p.cppmKeyNo = kind == FlashJobKind::Upgrade ? cppmKeyNo : 0;
    p.fileName = kind == FlashJobKind::Backup ? s.bakName : s.binName;
    p.chipKind = s.chipKind;
    p.baudItem = s.baudItem;
    return p;
}

std::uint32_t CppmNumbering::nextKey(bool ticked, const std::string& edCppmKey) {
    if (!ticked) return 0;
    const std::string text = TrimBlanks(edCppmKey);
    // At most 9 digits keeps the value within 32 bits and std::stoul from throwing. Longer or
    // non-decimal text counts as 0 and so starts the automatic numbering too.
    const std::uint32_t typed = IsDecimalText(text) && text.size() <= 9 ? std::stoul(text) : 0;
    if (typed == 0) autoNumbering = true;
    // Once on, the numbering wins over the edit: "5" gives 5, then "0" gives 1, and a later "5"
    // gives 2.
    if (autoNumbering) return autoNext++;
    return typed;
}

CompareOutcome CompareImageFiles(const std::string& target, const std::string& backup,
                                 const std::function<void(const std::string&)>& log) {
    CompareOutcome out;
    FileReader a(target);
    FileReader b(backup);
    std::uint64_t length = 0;
    std::uint64_t at = 0;
    if (!a.ok()) {
        out = {"Please select target.bin", "Zeptool"};
    } else if (!b.ok()) {
        out = {"Please select BackUp.bin", "Zeptool"};
        // at stays 0, so with a target that is not empty the closing line names address 0.
        length = a.size();
    } else {
        length = std::min(a.size(), b.size());
        log("Comparing : ");
        std::vector<std::uint8_t> pa(kPiece), pb(kPiece);
        bool differ = false;
        while (at < length && !differ) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, length - at));
            const long ga = a.read(pa.data(), want);
            const long gb = b.read(pb.data(), want);
            // A file that shrank or failed under us ends the comparison there.
            const std::size_t got = static_cast<std::size_t>(std::max(0L, std::min(ga, gb)));
            std::size_t i = 0;
            // Whole chunks are compared first, then single bytes find the exact place. With a
            // first difference at 0x1234, chunks 0 and 0x800 are logged, the chunk at 0x1000 stops
            // the loop, and the byte scan ends at 0x1234.
            for (; i + kCompareChunk <= got; i += kCompareChunk) {
                if (std::memcmp(pa.data() + i, pb.data() + i, kCompareChunk) != 0) break;
                log("Current Address : 0x" + Hex8(at + i));
            }
            while (i < got && pa[i] == pb[i]) ++i;
            at += i;
            if (i < got || got < want) {
                differ = i < got;
                // Pulling length back to at makes the test after the loop report no difference for
                // files that merely ended early.
                if (!differ) length = at;
                break;
            }
        }
    }
    if (at < length)
        log("different Address : 0x" + Hex8(at));
    else
        log("Don't find the different data between target.bin and backup.bin");
    return out;
}

bool ImageCheckSum(const std::string& name, std::uint16_t& sum) {
    FileReader f(name);
    if (!f.ok()) return false;
    const std::uint64_t padded = RoundUpTo(f.size(), kSumWindow);
    std::vector<std::uint8_t> piece(kPiece);
    std::uint16_t total = 0;
    std::uint16_t block = 0;
    for (std::uint64_t at = 0; at < padded;) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, padded - at));
        // Refilled for each piece, since the buffer still holds the previous one: whatever the
        // read does not cover must count as 0xFF padding.
        std::fill(piece.begin(), piece.begin() + static_cast<long>(want), 0xFF);
        const long got = f.read(piece.data(), want);
        if (got < 0) return false;
        for (std::size_t i = 0; i < want; i += kSumBlock) {
            // block keeps its value over an all-FF block and is 0 until another kind is met. A
            // first block summing to 0x0102 followed by 255 blank ones gives 0x10200, kept as
            // 0x0200.
            if (!AllBytesEqual(piece.data() + i, kSumBlock, 0xFF)) block = Sum16(piece.data() + i, kSumBlock);
            total = static_cast<std::uint16_t>(total + block);
        }
        at += want;
    }
    // Written only on success; after a failed read the caller's value is untouched.
    sum = total;
    return true;
}

std::string CheckSumLine(const std::string& name, std::uint16_t sum) {
    return name + "'s Sum: " + HexText(sum, 4);
}

}  // namespace zep::flash

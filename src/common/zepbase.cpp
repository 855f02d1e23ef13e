/*
 * Reads files into ByteBuffer blocks, writes buffers back, and converts between text, hexadecimal
 * and raw bytes. File contents pass through openForReading, AllocZeroed and readAll into a local
 * buffer, which is moved into the caller's slot only once it is complete. Replacing a file goes
 * through a SideFile, while appending writes straight to the existing file. SplitLine and
 * SplitFields cut the caller's own characters in place, so what they return points into that text.
 * Apart from one shared empty text, nothing is kept between calls.
 */
#include "common/zepbase.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <new>

#include "common/sidefile.h"
#include "common/unique_fd.h"

namespace zep {

namespace {

// Reads exactly n bytes; false on a read error or an early end.
bool readAll(int fd, std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        const ssize_t r = ::read(fd, p, n);
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // The file became shorter after its size was taken; without this test the loop would never
        // end.
        if (r == 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

// Opens a regular file for reading and gives its size; -1 descriptor when that fails.
int openForReading(const std::string& path, std::uint64_t& size) {
    // Non-blocking, so that a FIFO in the file's place is refused instead of
    // waiting for a writer; reads of a regular file do not block anyway.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st {};
    // The check is made on the open descriptor, not the path, so the file that is checked is the
    // one that is read, even if the name is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    size = static_cast<std::uint64_t>(st.st_size);
    return fd;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Blanks and control characters, as a trim removes them.
bool isSpaceOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

// The value 0 to 15 of a digit in either case; -1 lets callers choose between skipping a character
// and refusing the text.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

bool AllocZeroed(ByteBuffer& slot, std::size_t n) {
    if (slot.block_) return false;
    // For this n the n + 1 below would wrap to 0, giving a block with no room for the ending zero.
    if (n == static_cast<std::size_t>(-1)) return false;
    std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[n + 1]());
    if (!block) return false;
    slot.block_ = std::move(block);
    slot.size_ = n;
    return true;
}

int FreeBuffer(ByteBuffer& slot) {
    if (!slot.block_) return 0;
    slot.block_.reset();
    slot.size_ = 0;
    return 1;
}

bool MakeWritable(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
    if (st.st_mode & S_IWUSR) return true;
    // The mask drops the file type bits from st_mode and keeps the other permissions: 0444 becomes
    // 0644.
    return ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0;
}

std::string CantOpenFileText(const std::string& path) { return "Error: Can't Open File " + path; }

std::uint32_t FileSizeOf(const std::string& path) {
    std::uint64_t size = 0;
    UniqueFd fd(openForReading(path, size));
    // A size equal to kNoValue is refused too, so a returned size never looks like a failure.
    if (!fd.ok() || size >= kNoValue) return kNoValue;
    return static_cast<std::uint32_t>(size);
}

int ReadWholeFile(const std::string& path, ByteBuffer& slot) {
    if (!slot.empty()) return 0;
    std::uint64_t size = 0;
    UniqueFd fd(openForReading(path, size));
    if (!fd.ok() || size >= kNoValue) return 0;
    // Filled apart from the slot, so a failed read leaves the slot empty. A file of 0 bytes still
    // gets a block, so the slot is then not empty() although its size() is 0.
    ByteBuffer buffer;
    if (!AllocZeroed(buffer, static_cast<std::size_t>(size))) return 0;
    if (!readAll(fd.get(), buffer.data(), buffer.size())) return 0;
    slot = std::move(buffer);
    return 1;
}

int ReadFilePadded(const std::string& path, ByteBuffer& slot, std::uint32_t& sizeOut, std::uint32_t block) {
    if (!slot.empty()) return 0;
    std::uint64_t size = 0;
    UniqueFd fd(openForReading(path, size));
    if (!fd.ok()) return 0;
    // With block 4, a file of 5 bytes gives 8: bytes 0 to 4 come from the file, 5 to 7 stay 0xFF,
    // and the extra byte at 8 stays zero.
    const std::uint64_t padded = RoundUpTo(size, block);
    if (padded >= kNoValue) return 0;
    ByteBuffer buffer;
    if (!AllocZeroed(buffer, static_cast<std::size_t>(padded))) return 0;
    std::fill_n(buffer.data(), buffer.size(), std::uint8_t{0xFF});
    if (!readAll(fd.get(), buffer.data(), static_cast<std::size_t>(size))) return 0;
    slot = std::move(buffer);
    sizeOut = static_cast<std::uint32_t>(padded);
    return 1;
}

bool WriteWholeFile(const std::string& path, const ByteBuffer& slot, std::size_t n) {
    // The second test matters for a slot that was moved from: the move takes its block but leaves
    // the old size_, so n alone could pass.
    if (n > slot.size() || (n > 0 && slot.empty())) return false;
    return WriteWholeFile(path, slot.data(), n);
}

bool WriteWholeFile(const std::string& linkOrPath, const void* bytes, std::size_t n) {
    if (n > 0 && bytes == nullptr) return false;
    SideFile side;
    // Each step runs only if the one before succeeded; on a failure the destructor of side removes
    // the temporary.
    return side.openTemporary(linkOrPath) && side.write(bytes, n) && side.commit();
}

bool AppendToFile(const std::string& path, const ByteBuffer& slot, std::size_t n) {
    if (n > slot.size() || (n > 0 && slot.empty())) return false;
    return AppendToFile(path, slot.data(), n);
}

bool AppendToFile(const std::string& path, const void* bytes, std::size_t n) {
    if (path.empty() || (n > 0 && bytes == nullptr)) return false;
    // There is no O_CREAT, so a missing file fails here instead of being made.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    if (!fd.ok()) return false;
    // Closed explicitly because an error reported by the close counts as a failed write, which the
    // destructor could not pass on.
    return WriteAllBytes(fd.get(), static_cast<const std::uint8_t*>(bytes), n) && fd.close();
}

std::uint32_t HexTextValue(std::string_view text) {
    std::uint32_t value = 0;
    for (char c : text) {
        const int d = hexDigit(c);
        // "12 G3" gives 0x123, and "123456789" gives 0x23456789 because the first digit is shifted
        // out.
        if (d >= 0) value = (value << 4) | static_cast<std::uint32_t>(d);
    }
    return value;
}

std::uint32_t HexTextByte(std::string_view text) { return HexTextValue(text); }

char* SplitLine(char* text) {
    if (text == nullptr) return nullptr;
    char* cr = text;
    while (*cr != '\0' && *cr != '\r') ++cr;
    if (*cr == '\0') return nullptr;
    *cr = '\0';
    // Only a line feed belongs to the line end: a CR at the very end or before
    // another character must neither run past the text nor swallow that character.
    if (cr[1] == '\n') {
        cr[1] = '\0';
        return cr + 2;
    }
    // For a CR at the very end this points to the ending zero: an empty last line, on which the
    // next call returns nullptr.
    return cr + 1;
}

bool SplitFields(char* line, char** fields, int count) {
    if (fields == nullptr || count <= 0) return false;
    // Shared by every missing field of every call, so callers must not write through those
    // pointers.
    static char emptyText[1] = {'\0'};
    int found = 0;
    char* p = line;
    while (p != nullptr && found < count) {
        char* comma = p;
        while (*comma != '\0' && *comma != ',') ++comma;
        // Noted before the comma is overwritten, since afterwards a comma and the end of the text
        // look the same.
        const bool last = *comma == '\0';
        *comma = '\0';
        while (isBlank(*p)) ++p;
        char* end = p;
        while (*end != '\0' && !isBlank(*end)) ++end;
        *end = '\0';
        // " 12 ab,7" with count 2 gives "12" and "7". An empty field between commas counts as
        // found, and text after the last wanted field is ignored.
        fields[found++] = p;
        p = last ? nullptr : comma + 1;
    }
    for (int i = found; i < count; ++i) fields[i] = emptyText;
    return found == count;
}

void SwapWordBytes(const std::uint8_t* source, std::uint8_t* destination, std::size_t n) {
    // A tail of 1 to 3 bytes is not copied; those destination bytes keep what they held.
    for (std::size_t i = 0; i + 4 <= n; i += 4) {
        // Through locals, so source and destination may be the same buffer.
        const std::uint8_t b0 = source[i], b1 = source[i + 1], b2 = source[i + 2], b3 = source[i + 3];
        destination[i] = b3;
        destination[i + 1] = b2;
        destination[i + 2] = b1;
        destination[i + 3] = b0;
    }
}

std::uint16_t Sum16(const std::uint8_t* bytes, std::size_t n) {
    std::uint32_t sum = 0;
    // The 32-bit sum may wrap without harm, as only its low 16 bits are returned: 258 bytes of
    // 0xFF add up to 0x100FE and give 0x00FE.
    for (std::size_t i = 0; i < n; ++i) sum += bytes[i];
    return static_cast<std::uint16_t>(sum & 0xFFFF);
}

bool AllBytesEqual(const std::uint8_t* bytes, std::size_t n, std::uint8_t value) {
    // True for n = 0, as there is no byte that differs.
    return std::all_of(bytes, bytes + n, [value](std::uint8_t b) { return b == value; });
}

std::uint64_t RoundUpTo(std::uint64_t a, std::uint64_t b) {
    if (b == 0) return a;
    const std::uint64_t rest = a % b;
    // 10 rounded to 4 leaves a rest of 2, so 2 is added, giving 12.
    return rest == 0 ? a : a + (b - rest);
}

std::string ByteToHex(std::uint8_t byte) { return HexBytesText(&byte, 1, false, {}); }

std::uint8_t HexPairToByte(std::string_view text) {
    auto digitValue = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        // 'a' is 97, so 87 is taken off to give 10. Characters are not checked, so the caller must
        // pass hexadecimal digits: "5a" gives 5 * 16 + 10 = 0x5A.
        return static_cast<unsigned char>(c) - 87;
    };
    if (text.empty()) return 0;
    if (text.size() == 1) return static_cast<std::uint8_t>(digitValue(text[0]));
    return static_cast<std::uint8_t>(digitValue(text[0]) * 16 + digitValue(text[1]));
}

int DecPairToNumber(std::string_view text) {
    auto digitValue = [](char c) { return static_cast<unsigned char>(c) - 48; };
    if (text.empty()) return 0;
    if (text.size() == 1) return digitValue(text[0]);
    return digitValue(text[0]) * 10 + digitValue(text[1]);
}

std::uint32_t ParseHexText(std::string_view text) {
    std::uint32_t value = 0;
    return ParseHexDigits(TrimControls(text), value) ? value : kNoValue;
}

std::string TrimBlanks(std::string_view text) {
    const auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
    };
    std::size_t first = 0, last = text.size();
    while (first < last && blank(text[first])) ++first;
    while (last > first && blank(text[last - 1])) --last;
    return std::string(text.substr(first, last - first));
}

std::string_view TrimControls(std::string_view text) {
    std::size_t first = 0, last = text.size();
    while (first < last && isSpaceOrControl(text[first])) ++first;
    while (last > first && isSpaceOrControl(text[last - 1])) --last;
    // The result is a view into the caller's text and is valid only as long as that text.
    return text.substr(first, last - first);
}

std::string HexText(std::uint32_t value, int minDigits) {
    static const char digits[] = "0123456789ABCDEF";
    char buf[8];
    int n = 0;
    // Digits come out lowest first and are reversed below; the loop runs at least once so that 0
    // gives "0". For 0x1A3 and minDigits 5, buf holds "3A1" and the result is "001A3".
    do {
        buf[n++] = digits[value & 0x0F];
        value >>= 4;
    } while (value != 0);
    std::string s;
    if (minDigits > n) s.assign(static_cast<std::size_t>(minDigits - n), '0');
    while (n > 0) s += buf[--n];
    return s;
}

std::string HexBytesText(const std::uint8_t* bytes, std::size_t n, bool upper, std::string_view separator,
                         std::string_view suffix) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // Without this return, n - 1 below would wrap around.
    if (n == 0) return {};
    const std::size_t each = 2 + suffix.size();
    // Sized once for exactly what the loop writes: 3 bytes with ", " and no suffix take 3 * 2 + 2
    // * 2 = 10 characters.
    std::string s(n * each + (n - 1) * separator.size(), '\0');
    char* out = s.data();
    for (std::size_t i = 0; i < n; ++i) {
        if (i)
            for (const char c : separator) *out++ = c;
        *out++ = digits[bytes[i] >> 4];
        *out++ = digits[bytes[i] & 0x0F];
        for (const char c : suffix) *out++ = c;
    }
    return s;
}

bool ParseHexDigits(std::string_view text, std::uint32_t& value) {
    if (text.empty()) return false;
    std::uint64_t v = 0;
    for (char c : text) {
        const int d = hexDigit(c);
        if (d < 0) return false;
        v = (v << 4) | static_cast<std::uint64_t>(d);
        // Tested after each digit, so v cannot outgrow its 64 bits however long the text is.
        // Leading zeros do not count: "000000012" is accepted as 0x12.
        if (v > 0xFFFFFFFFu) return false;
    }
    value = static_cast<std::uint32_t>(v);
    return true;
}

bool IsDecimalText(std::string_view text) {
    // all_of is true for an empty range, so "" has to be refused separately.
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace zep

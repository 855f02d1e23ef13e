#include "common/zepbase.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "platform/clock.h"
#include "platform/dialogs.h"

namespace zep {

namespace {

// Closes a descriptor when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }
    // Closes now and reports whether the close itself succeeded.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

bool writeAll(int fd, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// Reads exactly n bytes; false on a read error or an early end.
bool readAll(int fd, std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        const ssize_t r = ::read(fd, p, n);
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (r == 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

// Opens a regular file for reading and gives its size; -1 descriptor when that fails.
int openForReading(const std::string& path, std::uint64_t& size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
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

// A new, empty file beside path (same folder, so the rename stays on one file
// system), created with the usual permissions; -1 when none can be made.
int createTemporary(const std::string& path, std::string& temp) {
    static std::atomic<unsigned> counter{0};
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = folder + "." + base + ".tmp" + std::to_string(::getpid()) + "." + std::to_string(counter++);
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
        if (errno != EEXIST) return -1;
    }
    return -1;
}

// Makes the rename itself survive a crash; best effort.
void syncFolder(const std::string& path) {
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

bool AllocZeroed(ByteBuffer& slot, std::size_t n) {
    if (slot.block_) return false;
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
    return ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0;
}

std::uint32_t FileSizeOf(const std::string& path) {
    std::uint64_t size = 0;
    Fd fd(openForReading(path, size));
    if (!fd.ok() || size >= kNoValue) return kNoValue;
    return static_cast<std::uint32_t>(size);
}

int ReadWholeFile(const std::string& path, ByteBuffer& slot) {
    if (!slot.empty()) return 0;
    std::uint64_t size = 0;
    Fd fd(openForReading(path, size));
    if (!fd.ok() || size >= kNoValue) return 0;
    ByteBuffer buffer;
    if (!AllocZeroed(buffer, static_cast<std::size_t>(size))) return 0;
    if (!readAll(fd.get(), buffer.data(), buffer.size())) return 0;
    slot = std::move(buffer);
    return 1;
}

int ReadFilePadded(const std::string& path, ByteBuffer& slot, std::uint32_t& sizeOut, std::uint32_t block) {
    if (!slot.empty()) return 0;
    std::uint64_t size = 0;
    Fd fd(openForReading(path, size));
    if (!fd.ok()) return 0;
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
    if (n > slot.size() || (n > 0 && slot.empty())) return false;
    return WriteWholeFile(path, slot.data(), n);
}

bool WriteWholeFile(const std::string& linkOrPath, const void* bytes, std::size_t n) {
    if (linkOrPath.empty() || linkOrPath.back() == '/' || (n > 0 && bytes == nullptr)) return false;
    // A symbolic link keeps pointing at the file; the file it names is replaced.
    std::string path = linkOrPath;
    if (char* real = ::realpath(linkOrPath.c_str(), nullptr)) {
        path = real;
        std::free(real);
    }
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) return false;
    std::string temp;
    Fd fd(createTemporary(path, temp));
    if (!fd.ok()) return false;
    // The replacement keeps the permissions of the file it replaces.
    if (exists) (void)::fchmod(fd.get(), st.st_mode & 07777);
    const bool written = writeAll(fd.get(), static_cast<const std::uint8_t*>(bytes), n) &&
                         ::fsync(fd.get()) == 0 && fd.close();
    if (!written || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    syncFolder(path);
    return true;
}

bool AppendToFile(const std::string& path, const ByteBuffer& slot, std::size_t n) {
    if (n > slot.size() || (n > 0 && slot.empty())) return false;
    return AppendToFile(path, slot.data(), n);
}

bool AppendToFile(const std::string& path, const void* bytes, std::size_t n) {
    if (path.empty() || (n > 0 && bytes == nullptr)) return false;
    Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    if (!fd.ok()) return false;
    return writeAll(fd.get(), static_cast<const std::uint8_t*>(bytes), n) && fd.close();
}

int ShowMessageText(const std::string& text, const std::string& caption, unsigned flags) {
    return dialogs().message(text, caption, flags);
}

std::uint32_t HexTextValue(std::string_view text) {
    std::uint32_t value = 0;
    for (char c : text) {
        const int d = hexDigit(c);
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
    return cr + 1;
}

bool SplitFields(char* line, char** fields, int count) {
    if (fields == nullptr || count <= 0) return false;
    static char emptyText[1] = {'\0'};
    int found = 0;
    char* p = line;
    while (p != nullptr && found < count) {
        char* comma = p;
        while (*comma != '\0' && *comma != ',') ++comma;
        const bool last = *comma == '\0';
        *comma = '\0';
        while (isBlank(*p)) ++p;
        char* end = p;
        while (*end != '\0' && !isBlank(*end)) ++end;
        *end = '\0';
        fields[found++] = p;
        p = last ? nullptr : comma + 1;
    }
    for (int i = found; i < count; ++i) fields[i] = emptyText;
    return found == count;
}

void SwapWordBytes(const std::uint8_t* source, std::uint8_t* destination, std::size_t n) {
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
    for (std::size_t i = 0; i < n; ++i) sum += bytes[i];
    return static_cast<std::uint16_t>(sum & 0xFFFF);
}

bool AllBytesEqual(const std::uint8_t* bytes, std::size_t n, std::uint8_t value) {
    return std::all_of(bytes, bytes + n, [value](std::uint8_t b) { return b == value; });
}

std::uint64_t RoundUpTo(std::uint64_t a, std::uint64_t b) {
    if (b == 0) return a;
    const std::uint64_t rest = a % b;
    return rest == 0 ? a : a + (b - rest);
}

void SpinDelay(std::uint32_t n) {
    const std::uint64_t us = static_cast<std::uint64_t>(n) * 10;
    clock().spinUs(us > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(us));
}

std::string ByteToHex(std::uint8_t byte) {
    static const char digits[] = "0123456789abcdef";
    return {digits[byte >> 4], digits[byte & 0x0F]};
}

std::uint8_t HexPairToByte(std::string_view text) {
    auto digitValue = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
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
    std::size_t first = 0, last = text.size();
    while (first < last && isSpaceOrControl(text[first])) ++first;
    while (last > first && isSpaceOrControl(text[last - 1])) --last;
    const std::string_view digits = text.substr(first, last - first);
    if (digits.empty()) return kNoValue;
    std::uint64_t value = 0;
    for (char c : digits) {
        const int d = hexDigit(c);
        if (d < 0) return kNoValue;
        value = (value << 4) | static_cast<std::uint64_t>(d);
        if (value > 0xFFFFFFFFu) return kNoValue;
    }
    return static_cast<std::uint32_t>(value);
}

bool IsDecimalText(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace zep

// Zepbase: the small text, number, buffer and file helpers used all over ZEPTool.
// Stateless free functions; buffers live in caller-owned ByteBuffer slots.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace zep {

// A caller-owned buffer slot: empty, or holding a zero-filled heap block one byte
// longer than requested, so that a buffer read from a text file is also a
// terminated text.
class ByteBuffer {
public:
    ByteBuffer() = default;
    ByteBuffer(ByteBuffer&&) noexcept = default;
    ByteBuffer& operator=(ByteBuffer&&) noexcept = default;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    bool empty() const { return !block_; }
    explicit operator bool() const { return static_cast<bool>(block_); }
    // The requested size; the block holds one more (zero) byte past it.
    std::size_t size() const { return size_; }
    std::uint8_t* data() { return block_.get(); }
    const std::uint8_t* data() const { return block_.get(); }
    char* text() { return reinterpret_cast<char*>(block_.get()); }
    const char* text() const { return reinterpret_cast<const char*>(block_.get()); }
    std::uint8_t& operator[](std::size_t i) { return block_[i]; }
    std::uint8_t operator[](std::size_t i) const { return block_[i]; }

private:
    friend bool AllocZeroed(ByteBuffer& slot, std::size_t n);
    friend int FreeBuffer(ByteBuffer& slot);

    std::unique_ptr<std::uint8_t[]> block_;
    std::size_t size_ = 0;
};

// Returned by FileSizeOf for a missing or unreadable file, and by ParseHexText for
// a text that is not a hexadecimal number.
constexpr std::uint32_t kNoValue = 0xFFFFFFFFu;

// Buffer and file helpers ----------------------------------------------------

// A full slot is refused (false) and keeps its block; otherwise n + 1 zero bytes.
// Also false when the memory cannot be had.
[[nodiscard]] bool AllocZeroed(ByteBuffer& slot, std::size_t n);
// 0 for an empty slot; otherwise releases the block, empties the slot, 1.
int FreeBuffer(ByteBuffer& slot);
// Gives the owner write permission when the file exists. True when it exists and
// is now writable by its owner.
bool MakeWritable(const std::string& path);
// The message of a file that cannot be opened: "Error: Can't Open File " and its name.
[[nodiscard]] std::string CantOpenFileText(const std::string& path);
// Size in bytes; kNoValue when missing, unreadable or too large for 32 bits.
[[nodiscard]] std::uint32_t FileSizeOf(const std::string& path);
// 1 after reading the whole file into a new buffer of its size (+1 zero byte);
// 0 when missing, unreadable, or the slot was not empty (the slot is then untouched).
[[nodiscard]] int ReadWholeFile(const std::string& path, ByteBuffer& slot);
// sizeOut = file size rounded up to a multiple of block (0 stays 0); the buffer is
// that long, 0xFF-filled, with the file read over it. 1 on success, 0 otherwise
// (slot and sizeOut then untouched).
[[nodiscard]] int ReadFilePadded(const std::string& path, ByteBuffer& slot, std::uint32_t& sizeOut,
                                 std::uint32_t block);
// Replaces the file with the first n bytes of the buffer, through a temporary file
// in the same folder renamed into place, so a failure leaves the old file as it
// was (the rules of a SideFile, common/sidefile.h: a link's file replaced, its
// permissions kept, synced before the rename). False on failure, or when n exceeds
// the buffer. After a successful write the temporaries of earlier writes of the
// same file whose process is gone (a save killed before its rename) are removed.
[[nodiscard]] bool WriteWholeFile(const std::string& path, const ByteBuffer& slot, std::size_t n);
[[nodiscard]] bool WriteWholeFile(const std::string& path, const void* bytes, std::size_t n);
// Only when the file exists: appends the first n bytes of the buffer. False when
// the file is missing, cannot be written, or n exceeds the buffer.
bool AppendToFile(const std::string& path, const ByteBuffer& slot, std::size_t n);
bool AppendToFile(const std::string& path, const void* bytes, std::size_t n);

// Text and number helpers ----------------------------------------------------

// Blanks (space, tab, line ends, form feed, vertical tab) removed at both ends.
[[nodiscard]] std::string TrimBlanks(std::string_view text);
// Blanks and control characters (every character up to ' ') removed at both ends.
[[nodiscard]] std::string_view TrimControls(std::string_view text);
// Upper-case hexadecimal with at least minDigits digits (leading zeros), never cut.
[[nodiscard]] std::string HexText(std::uint32_t value, int minDigits);
// Each byte as two hexadecimal digits (upper or lower case), the separator between
// two bytes and the suffix after each: ("5a, 01") or ("5A 01 ").
[[nodiscard]] std::string HexBytesText(const std::uint8_t* bytes, std::size_t n, bool upper,
                                       std::string_view separator, std::string_view suffix = {});
// Hexadecimal digits and nothing else, worth at most 32 bits; false (value untouched)
// otherwise.
[[nodiscard]] bool ParseHexDigits(std::string_view text, std::uint32_t& value);

// Every hexadecimal digit shifts the result left by 4 bits and adds its value;
// other characters are skipped; excess digits shift out. "" gives 0.
[[nodiscard]] std::uint32_t HexTextValue(std::string_view text);
// The same value as HexTextValue; callers use its low byte.
[[nodiscard]] std::uint32_t HexTextByte(std::string_view text);
// Ends the line at the first carriage return (and the line feed after it) with zero
// bytes and returns the start of the next line; nullptr when there is no carriage
// return (the text is then unchanged).
char* SplitLine(char* text);
// Cuts line at commas, in place, into up to count fields: leading blanks skipped,
// each field ended at its first blank. True only when all count fields were found;
// slots of fields not found point to an empty text.
bool SplitFields(char* line, char** fields, int count);
// Copies n bytes rounded down to a multiple of 4, reversing each 4-byte group.
void SwapWordBytes(const std::uint8_t* source, std::uint8_t* destination, std::size_t n);
[[nodiscard]] std::uint16_t Sum16(const std::uint8_t* bytes, std::size_t n);
[[nodiscard]] bool AllBytesEqual(const std::uint8_t* bytes, std::size_t n, std::uint8_t value);
// The smallest multiple of b not below a; a itself when b is 0.
[[nodiscard]] std::uint64_t RoundUpTo(std::uint64_t a, std::uint64_t b);
// Two lower-case hexadecimal digits: 0x5A gives "5a".
[[nodiscard]] std::string ByteToHex(std::uint8_t byte);
// The first one or two characters as hexadecimal digits, the first the high one;
// "" gives 0, later characters are ignored.
[[nodiscard]] std::uint8_t HexPairToByte(std::string_view text);
// The first one or two characters as decimal digits, the first the tens; "" gives 0.
[[nodiscard]] int DecPairToNumber(std::string_view text);
// Blanks around removed, then a hexadecimal number of 1 to 8 digits; kNoValue
// (-1) for anything else, including a text that already begins with "0x".
[[nodiscard]] std::uint32_t ParseHexText(std::string_view text);
// False for ""; otherwise true when every character is a decimal digit.
[[nodiscard]] bool IsDecimalText(std::string_view text);

}  // namespace zep

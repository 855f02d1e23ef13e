// A large, mostly empty memory (DRAM, ADSP memories, EEPROM): pages are allocated
// on the first write, unwritten bytes read 0, addresses wrap at the size.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>

namespace zep::sim {

class SparseMemory {
public:
    // size must be a power of two (addresses are masked with size - 1).
    explicit SparseMemory(std::uint32_t size);

    std::uint8_t read8(std::uint32_t address) const;
    // n bytes from address upwards (wrapping at the size), a page at a time.
    void read(std::uint32_t address, std::uint8_t* out, std::size_t n) const;
    void write8(std::uint32_t address, std::uint8_t value);
    // 32-bit words are stored least significant byte first.
    std::uint32_t read32(std::uint32_t address) const;
    void write32(std::uint32_t address, std::uint32_t value);

    std::uint32_t size() const { return mask_ + 1; }
    std::size_t pagesInUse() const { return pages_.size(); }

private:
    static constexpr std::uint32_t kPageSize = 4096;
    using Page = std::array<std::uint8_t, kPageSize>;

    std::uint32_t mask_;
    std::unordered_map<std::uint32_t, std::unique_ptr<Page>> pages_;
};

}  // namespace zep::sim

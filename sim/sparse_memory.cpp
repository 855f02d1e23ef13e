/*
 * Splits each masked address into a page number, which keys the page map, and an offset inside the
 * page. Reads only look pages up, so scanning empty memory allocates nothing; write8 is the one
 * place that creates a page, and the 32-bit accessors go through the byte ones.
 */
#include "sparse_memory.h"

#include <algorithm>
#include <cstring>

namespace zep::sim {

SparseMemory::SparseMemory(std::uint32_t size) : mask_(size - 1) {}

std::uint8_t SparseMemory::read8(std::uint32_t address) const {
    address &= mask_;
    auto it = pages_.find(address / kPageSize);
    return it == pages_.end() ? 0 : (*it->second)[address % kPageSize];
}

void SparseMemory::read(std::uint32_t address, std::uint8_t* out, std::size_t n) const {
    while (n > 0) {
        address &= mask_;
        const std::uint32_t offset = address % kPageSize;
        // A chunk stops at the page end or the memory end, whichever is nearer: 4 bytes from
        // 0x0FFE are 2 from page 0, then 2 from page 1.
        const std::size_t take =
            std::min<std::size_t>(n, std::min<std::uint32_t>(kPageSize - offset, mask_ + 1 - address));
        auto it = pages_.find(address / kPageSize);
        if (it == pages_.end())
            std::memset(out, 0, take);
        else
            std::memcpy(out, it->second->data() + offset, take);
        out += take;
        n -= take;
        address += static_cast<std::uint32_t>(take);
    }
}

void SparseMemory::write8(std::uint32_t address, std::uint8_t value) {
    address &= mask_;
    auto& page = pages_[address / kPageSize];
    // Page{} zero-fills, so the new page's other bytes still read 0.
    if (!page) page = std::make_unique<Page>(Page{});
    (*page)[address % kPageSize] = value;
}

std::uint32_t SparseMemory::read32(std::uint32_t address) const {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | read8(address + static_cast<std::uint32_t>(i));
    return v;
}

void SparseMemory::write32(std::uint32_t address, std::uint32_t value) {
    for (std::uint32_t i = 0; i < 4; ++i) write8(address + i, static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace zep::sim

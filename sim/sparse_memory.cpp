#include "sparse_memory.h"

namespace zep::sim {

SparseMemory::SparseMemory(std::uint32_t size) : mask_(size - 1) {}

std::uint8_t SparseMemory::read8(std::uint32_t address) const {
    address &= mask_;
    auto it = pages_.find(address / kPageSize);
    return it == pages_.end() ? 0 : (*it->second)[address % kPageSize];
}

void SparseMemory::write8(std::uint32_t address, std::uint8_t value) {
    address &= mask_;
    auto& page = pages_[address / kPageSize];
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

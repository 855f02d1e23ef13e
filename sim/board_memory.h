// Everything the debug monitor can read and write, one member per memory space.
// Which spaces a family reaches, and with which commands, is the command set's
// business; the storage is the same for all families.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "sparse_memory.h"

namespace zep::sim {

// 32-bit registers addressed by a 32-bit number; unwritten registers read 0.
class WordRegisters {
public:
    std::uint32_t get(std::uint32_t address) const {
        auto it = values_.find(address);
        return it == values_.end() ? 0 : it->second;
    }
    void set(std::uint32_t address, std::uint32_t value) { values_[address] = value; }

private:
    std::unordered_map<std::uint32_t, std::uint32_t> values_;
};

// The ZP6630/ZP6640 DRAM load under way (45 A T, then 46 chunks).
struct DramLoad {
    bool active = false;
    std::uint32_t address = 0;
    std::uint32_t total = 0;
    std::uint32_t done = 0;
    std::uint32_t starts = 0;  // 45 requests seen
    std::uint32_t chunks = 0;  // 46 chunks taken
    // Fault: the next this many chunks are not taken (neither stored nor acknowledged),
    // as when the firmware misses one; the host's resend of the chunk is then taken.
    std::uint32_t dropAcks = 0;
    std::uint32_t dropped = 0;  // chunks not taken
};

struct BoardMemory {
    // 8032 controller (ZP6620, ZP6630, ZP6640).
    std::array<std::uint8_t, 65536> xdata{};
    std::array<std::uint8_t, 256> idata{};  // also the bit-addressable area

    // ZP6620 servo, serial command and PPSEL tables.
    std::array<std::uint8_t, 256> servo0{};
    std::array<std::uint8_t, 256> servo1{};
    std::array<std::uint16_t, 256> servo2{};
    std::array<std::uint8_t, 256> serialCmd{};
    std::array<std::uint8_t, 256> ppselHi{};
    std::array<std::uint8_t, 256> ppselLo{};

    // RISC side. ZP6610 addresses its registers by word number, the others by address.
    WordRegisters riscReg;
    // DRAM: "RISC DRAM", "DRAM (BYTE)", "DRAM (DWORD)" and the ZP6610 block read are
    // views of this one memory, words little-endian.
    SparseMemory dram{8u << 20};

    // Audio DSP (ZP6630, ZP6640): registers and the DEC, ENC, TXC and COMM memories.
    WordRegisters adspReg;
    std::array<SparseMemory, 4> adspDram{SparseMemory{1u << 20}, SparseMemory{1u << 20},
                                         SparseMemory{1u << 20}, SparseMemory{1u << 20}};

    // I2C devices (ZP6630, ZP6640): device << 8 | register.
    std::array<std::uint8_t, 65536> i2c{};
    // ZP6630 register types and ZP6640 VDOIN blocks: selector << 8 | register.
    WordRegisters selected;

    // ZP6610 peripherals: EEPROM (device << 16 | byte address), tuner, parser memory.
    SparseMemory eeprom{1u << 24};
    WordRegisters tuner;
    SparseMemory parse{1u << 24};
    WordRegisters speedTest;

    // ZP6620 comma-form address, and the remote-control keys received (ZP6630, ZP6640).
    std::uint32_t commaAddress = 0;
    std::vector<std::uint8_t> keys;
    DramLoad dramLoad;
};

}  // namespace zep::sim

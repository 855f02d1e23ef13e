/*
 * Models the chip as a state machine fed by bus writes: write() steps cycle_ through the unlock
 * sequence, and a completed sequence turns on autoselect, programs one byte or erases. An erase
 * changes the array at once and only sets busyUntilMs_, so elapsed time shows solely through the
 * nowMs given to read() and write(). Until then reads return status instead of data and writes are
 * dropped.
 */
#include "nor_flash.h"

#include <algorithm>
#include <cmath>

namespace zep::sim {

NorFlash::NorFlash(const ChipModel& model, double timeScale)
    : model_(model), timeScale_(timeScale), cells_(model.size, 0xFF) {
    // Only the address bits in mask_ are compared, so unlock cycles also match at mirrored
    // addresses: with mask 0x7FFF, 0xD555 counts as 0x5555.
    switch (model.bus) {
        case ChipBus::Jedec5555:
            unlock1_ = 0x5555, unlock2_ = 0x2AAA, mask_ = 0x7FFF;
            break;
        case ChipBus::Byte555:
            unlock1_ = 0x555, unlock2_ = 0x2AA, mask_ = 0x7FF;
            break;
        default:
            unlock1_ = 0xAAA, unlock2_ = 0x555, mask_ = 0xFFF;
            break;
    }
}

std::uint8_t NorFlash::peek(std::uint32_t address) const {
    address %= model_.size;
    std::uint8_t v = cells_[address];
    for (const StuckBit& s : stuck_) {
        // Both addresses are taken modulo the size, so an entry beyond the chip still lands on a
        // cell; of two entries for the same bit the later one wins.
        if (s.address % model_.size != address) continue;
        const auto m = static_cast<std::uint8_t>(1u << (s.bit & 7));
        v = s.high ? static_cast<std::uint8_t>(v | m) : static_cast<std::uint8_t>(v & ~m);
    }
    return v;
}

// Autoselect codes: an 8-bit part shows manufacturer and device at 0 and 1; a part
// strapped to byte mode shows its id words byte by byte (device low byte at 2).
std::uint8_t NorFlash::idByte(std::uint32_t address) const {
    const std::uint32_t i = address & 0xFF;
    if (model_.bus == ChipBus::Word16) {
        switch (i) {
            case 0:
                return model_.manufacturer;
            case 2:
                return model_.device;
            case 3:
                return 0x22;
            default:
                return 0x00;
        }
    }
    if (i == 0) return model_.manufacturer;
    if (i == 1) return model_.device;
    return 0x00;
}

std::uint8_t NorFlash::read(std::uint32_t address, std::uint64_t nowMs) {
    if (busy(nowMs)) {
        // Erase in progress: DQ7 reads 0, DQ6 and DQ2 toggle on every read, DQ3 set.
        toggle_ = !toggle_;
        return toggle_ ? 0x4C : 0x08;
    }
    if (autoselect_) return idByte(address);
    return peek(address);
}

void NorFlash::write(std::uint32_t address, std::uint8_t data, std::uint64_t nowMs) {
    if (busy(nowMs)) {
        ++stats_.ignoredWhileBusy;
        return;
    }
    // F0 resets from every state but ProgramSetup, where it is the data byte; without that
    // exception the value F0 could not be programmed.
    if (data == 0xF0 && cycle_ != Cycle::ProgramSetup) {
        cycle_ = Cycle::Read;
        autoselect_ = false;
        return;
    }
    switch (cycle_) {
        case Cycle::Read:
            if (data == 0xAA && at(address, unlock1_)) cycle_ = Cycle::Unlock1;
            return;
        case Cycle::Unlock1:
            cycle_ = data == 0x55 && at(address, unlock2_) ? Cycle::Unlock2 : Cycle::Read;
            return;
        case Cycle::Unlock2:
            // Returning to Read first makes an unknown command or a wrong address end the
            // sequence. Autoselect also rests in Read, so a new unlock sequence can start from it.
            cycle_ = Cycle::Read;
            if (!at(address, unlock1_)) return;
            if (data == 0x90) autoselect_ = true;
            if (data == 0xA0) cycle_ = Cycle::ProgramSetup;
            if (data == 0x80) cycle_ = Cycle::EraseSetup;
            return;
        case Cycle::ProgramSetup:
            cycle_ = Cycle::Read;
            autoselect_ = false;
            program(address, data);
            return;
        case Cycle::EraseSetup:
            cycle_ = data == 0xAA && at(address, unlock1_) ? Cycle::EraseUnlock1 : Cycle::Read;
            return;
        case Cycle::EraseUnlock1:
            cycle_ = data == 0x55 && at(address, unlock2_) ? Cycle::EraseUnlock2 : Cycle::Read;
            return;
        case Cycle::EraseUnlock2:
            cycle_ = Cycle::Read;
            autoselect_ = false;
            if (data == 0x10 && at(address, unlock1_)) {
                ++stats_.chipErases;
                erase(0, model_.size, model_.chipEraseMs, nowMs);
            } else if (data == 0x30 && model_.sectorErase) {
                ++stats_.sectorErases;
                const auto [base, size] = model_.sectorOf(address % model_.size);
                erase(base, size, model_.sectorEraseMs, nowMs);
            }
            return;
    }
}

void NorFlash::program(std::uint32_t address, std::uint8_t data) {
    ++stats_.programs;
    // Programming ANDs into the cell: 0x0F over 0xF0 leaves 0x00.
    cells_[address % model_.size] &= data;
}

void NorFlash::erase(std::uint32_t from, std::uint32_t size, std::uint32_t ms, std::uint64_t nowMs) {
    std::fill(cells_.begin() + from,
              cells_.begin() + std::min<std::uint64_t>(cells_.size(), std::uint64_t{from} + size), 0xFF);
    // With 1000 ms and a scale of 0.5 the chip is busy for 500 ms; scale 0 makes busyUntilMs_
    // equal to nowMs, which busy() already counts as finished.
    busyUntilMs_ = nowMs + static_cast<std::uint64_t>(std::llround(ms * timeScale_));
}

}  // namespace zep::sim

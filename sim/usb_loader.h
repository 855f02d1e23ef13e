// The board's USB loader as the host sees it through its two bulk endpoints: every
// step is a 20-byte command block (five little-endian words: code, then up to three
// arguments) on the OUT endpoint, followed by data on the same endpoint or answered
// with data on the IN endpoint.
//
//   0 address length        send length bytes of memory from address (IN)
//   1 address length        length bytes follow (OUT): into memory at address
//   3 address length        the same, for the image's head (the memory load's last step)
//   5 address length        as 0 (the read-back of staged bytes)
//   6 address length        as 1 (staging)
//   7                       erase the whole flash
//   8 source length offset  burn length bytes of memory from source into flash at offset
//   9                       a step is over (no effect)
//  10 target                select what code 8 burns: 0 the board's flash, 1 a ZP6670
//  11                       the last burn has been sent (no effect)
//  12 length                erase the first length bytes of the flash
//
// Not thread-safe: one transport drives it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sparse_memory.h"

namespace zep::sim {

struct UsbLoaderFaults {
    // The transfer with this number (every OUT and IN transfer counts, from 0) moves
    // one byte fewer than asked; -1: none.
    long shortTransferAt = -1;
    // This many read-backs (codes 0 and 5) come back with their first byte inverted.
    int badReadBacks = 0;
    // Burn commands (code 8) are never taken: the OUT endpoint stays busy.
    bool burnNeverCompletes = false;
    // After this many command blocks the device is unplugged; -1: never.
    long goneAfterCommands = -1;
};

enum class UsbXfer {
    Done,   // moved `moved` bytes (a short transfer moves fewer than asked)
    Busy,   // not taken yet (NAK): try again
    Stall,  // refused: not what the loader expected
    Gone,   // the device is no longer there
};

struct UsbXferResult {
    UsbXfer status = UsbXfer::Done;
    std::size_t moved = 0;
};

class UsbLoader {
public:
    static constexpr std::uint32_t kFlashSize = 0x800000;
    static constexpr std::uint32_t kMemorySize = 0x1000000;

    UsbLoader();

    UsbXferResult out(const std::uint8_t* data, std::size_t n);
    UsbXferResult in(std::uint8_t* data, std::size_t n);

    UsbLoaderFaults& faults() { return faults_; }
    [[nodiscard]] bool present() const { return present_; }
    void unplug() { present_ = false; }

    // Every command block taken, in order, as it came.
    const std::vector<std::array<std::uint8_t, 20>>& blocks() const { return blocks_; }
    SparseMemory& memory() { return memory_; }
    // The board's flash (target 0) and the ZP6670's (target 1); erased is 0xFF.
    std::vector<std::uint8_t>& flash(int target) { return flash_[target & 1]; }
    // Bytes the host sent after write commands, and bytes answered.
    [[nodiscard]] std::uint64_t bytesIn() const { return bytesIn_; }
    [[nodiscard]] std::uint64_t bytesOut() const { return bytesOut_; }

private:
    UsbXferResult commandBlock(const std::uint8_t* data, std::size_t n);
    bool shortNow();

    UsbLoaderFaults faults_;
    bool present_ = true;
    SparseMemory memory_{kMemorySize};
    std::vector<std::uint8_t> flash_[2];
    int target_ = 0;
    // A write command's data still to come, or a read command's answer still to go.
    std::uint32_t dataAddress_ = 0;
    std::uint32_t dataLeft_ = 0;
    std::uint32_t answerAddress_ = 0;
    std::uint32_t answerLeft_ = 0;
    bool corruptAnswer_ = false;
    long transfers_ = 0;
    std::vector<std::array<std::uint8_t, 20>> blocks_;
    std::uint64_t bytesIn_ = 0, bytesOut_ = 0;
};

}  // namespace zep::sim

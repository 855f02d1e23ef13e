/*
 * Plays the device end of the loader protocol as a small state machine. A command block arms
 * either incoming data or an outgoing answer, and the following transfers drain it; out() takes a
 * transfer as a command only when no data is outstanding. Data lands in memory_, from which a
 * later burn command copies it to the selected flash. The fault settings disturb transfers along
 * the way.
 */
#include "usb_loader.h"

#include <algorithm>
#include <cstring>

namespace zep::sim {

namespace {

std::uint32_t word(const std::uint8_t* b, int i) {
    return static_cast<std::uint32_t>(b[i * 4]) | static_cast<std::uint32_t>(b[i * 4 + 1]) << 8 |
           static_cast<std::uint32_t>(b[i * 4 + 2]) << 16 | static_cast<std::uint32_t>(b[i * 4 + 3]) << 24;
}

}  // namespace

UsbLoader::UsbLoader() {
    flash_[0].assign(kFlashSize, 0xFF);
    flash_[1].assign(kFlashSize, 0xFF);
}

// Transfers refused by the checks ahead of this call take no number. The count starts at 0, so a
// setting of -1 never matches.
bool UsbLoader::shortNow() { return transfers_++ == faults_.shortTransferAt; }

UsbXferResult UsbLoader::out(const std::uint8_t* data, std::size_t n) {
    if (!present_) return {UsbXfer::Gone, 0};
    if (dataLeft_ == 0) return commandBlock(data, n);
    if (n > dataLeft_) return {UsbXfer::Stall, 0};
    const std::size_t take = shortNow() ? n - 1 : n;
    for (std::size_t i = 0; i < take; ++i)
        memory_.write8(dataAddress_ + static_cast<std::uint32_t>(i), data[i]);
    dataAddress_ += static_cast<std::uint32_t>(take);
    // After a short transfer the missing byte is still owed: 511 of 512 taken leaves 1 to send
    // before the next command.
    dataLeft_ -= static_cast<std::uint32_t>(take);
    bytesIn_ += take;
    return {UsbXfer::Done, take};
}

UsbXferResult UsbLoader::commandBlock(const std::uint8_t* b, std::size_t n) {
    // A new command is refused until the previous answer has been read to its end.
    if (n != 20 || answerLeft_ != 0) return {UsbXfer::Stall, 0};
    const std::uint32_t code = word(b, 0), a1 = word(b, 1), a2 = word(b, 2), a3 = word(b, 3);
    // Tested before shortNow(), so the host's retries do not use up transfer numbers.
    if (code == 8 && faults_.burnNeverCompletes) return {UsbXfer::Busy, 0};
    // A block cut short is dropped whole: it is neither carried out nor noted.
    if (shortNow()) return {UsbXfer::Done, n - 1};
    // Counts accepted blocks: with a setting of 3, the fourth block finds the device gone.
    if (faults_.goneAfterCommands >= 0 && static_cast<long>(blocks_.size()) >= faults_.goneAfterCommands) {
        present_ = false;
        return {UsbXfer::Gone, 0};
    }
    switch (code) {
        case 0:
        case 5:
            if (a2 > kMemorySize) return {UsbXfer::Stall, 0};
            answerAddress_ = a1;
            answerLeft_ = a2;
            corruptAnswer_ = faults_.badReadBacks > 0;
            if (corruptAnswer_) --faults_.badReadBacks;
            break;
        case 1:
        case 3:
        case 6:
            if (a2 > kMemorySize) return {UsbXfer::Stall, 0};
            dataAddress_ = a1;
            // A length of 0 arms nothing, so the next OUT transfer is again read as a command.
            dataLeft_ = a2;
            break;
        case 7:
            std::fill(flash_[target_].begin(), flash_[target_].end(), 0xFF);
            break;
        case 8: {
            // Subtracting avoids overflow in a3 + a2: offset 0x7FFFFF leaves room for 1 byte, so a
            // length of 2 stalls.
            if (a3 > kFlashSize || a2 > kFlashSize - a3) return {UsbXfer::Stall, 0};
            std::vector<std::uint8_t> staged(a2);
            memory_.read(a1, staged.data(), staged.size());
            // NOR cells: a burn only clears bits.
            for (std::uint32_t i = 0; i < a2; ++i) flash_[target_][a3 + i] &= staged[i];
            break;
        }
        case 10:
            target_ = a1 == 1 ? 1 : 0;
            break;
        case 12:
            std::fill_n(flash_[target_].begin(), std::min(a1, kFlashSize), 0xFF);
            break;
        case 9:
        case 11:
            break;
        default:
            return {UsbXfer::Stall, 0};
    }
    // Only the blocks the loader took are noted.
    std::array<std::uint8_t, 20> copy{};
    std::copy(b, b + 20, copy.begin());
    blocks_.push_back(copy);
    return {UsbXfer::Done, n};
}

UsbXferResult UsbLoader::in(std::uint8_t* data, std::size_t n) {
    if (!present_) return {UsbXfer::Gone, 0};
    if (answerLeft_ == 0) return {UsbXfer::Stall, 0};
    std::size_t take = std::min<std::size_t>(n, answerLeft_);
    if (shortNow() && take > 0) take = take - 1;
    memory_.read(answerAddress_, data, take);
    // Only the first chunk of the answer is altered, and only in the host's buffer; memory_ keeps
    // the true byte, so a later read can succeed.
    if (corruptAnswer_ && take > 0) {
        data[0] = static_cast<std::uint8_t>(~data[0]);
        corruptAnswer_ = false;
    }
    answerAddress_ += static_cast<std::uint32_t>(take);
    answerLeft_ -= static_cast<std::uint32_t>(take);
    bytesOut_ += take;
    return {UsbXfer::Done, take};
}

}  // namespace zep::sim

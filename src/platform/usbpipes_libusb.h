// The USB loader's pipes through libusb-1.0: the device found by vendor and product
// id, its interface's bulk IN endpoint as "PIPE00" and its bulk OUT endpoint as
// "PIPE01".
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/usbpipes.h"

namespace zep {

// The loader's ids when the settings name none (UsbVid, UsbPid in [General]).
constexpr std::uint16_t kDefaultUsbVid = 0x04B4;
constexpr std::uint16_t kDefaultUsbPid = 0x8613;

// "VVVV:PPPP" (1 to 4 hexadecimal digits each); false for anything else.
[[nodiscard]] bool ParseUsbId(const std::string& text, std::uint16_t& vid, std::uint16_t& pid);

// The program's pipes to the loader with these ids (libusb).
[[nodiscard]] std::unique_ptr<UsbPipes> MakeUsbPipes(std::uint16_t vid, std::uint16_t pid);

class LibusbPipes final : public UsbPipes {
public:
    LibusbPipes(std::uint16_t vid, std::uint16_t pid);
    ~LibusbPipes() override;
    LibusbPipes(const LibusbPipes&) = delete;
    LibusbPipes& operator=(const LibusbPipes&) = delete;

    UsbOpenResult open() override;
    bool write(const std::uint8_t* data, std::size_t n) override;
    bool read(std::uint8_t* data, std::size_t n) override;
    void close() override;
    void cancel() override { cancel_.store(true); }

private:
    struct State;
    bool transfer(unsigned char endpoint, std::uint8_t* data, std::size_t n);

    std::uint16_t vid_, pid_;
    std::unique_ptr<State> s_;
    std::atomic<bool> cancel_{false};
};

}  // namespace zep

// The USB loader's two bulk pipes: "PIPE00" (device to host, the answers to read
// commands) and "PIPE01" (host to device, command blocks and the data after write
// commands). The download worker speaks only through this seam; the real one is
// libusb (usbpipes_libusb.h), the tests put the virtual board's USB loader behind it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zep {

struct UsbOpenResult {
    bool ok = false;
    // Why the device could not be opened, for a front end that can say more than
    // the download's own message (the command line's standard error).
    std::string reason;
};

class UsbPipes {
public:
    virtual ~UsbPipes() = default;
    // Finds the loader device and opens both pipes.
    [[nodiscard]] virtual UsbOpenResult open() = 0;
    // One transfer on "PIPE01": true only when all n bytes moved.
    [[nodiscard]] virtual bool write(const std::uint8_t* data, std::size_t n) = 0;
    // One transfer on "PIPE00": true only when exactly n bytes came.
    [[nodiscard]] virtual bool read(std::uint8_t* data, std::size_t n) = 0;
    // Closes both pipes (nothing when they are closed); clears a cancel.
    virtual void close() = 0;
    // From any thread: the transfer in progress, and every later one until close,
    // fails soon.
    virtual void cancel() = 0;
};

}  // namespace zep

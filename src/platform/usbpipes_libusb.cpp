/*
 * Moves exact byte counts over a USB device's bulk endpoints with blocking libusb calls. open()
 * builds a session in a local State and hands it to s_ only when the last step has succeeded, so a
 * null s_ means closed and makes transfers fail. write() and read() differ only in the endpoint
 * they give to transfer(), which does the waiting. The atomic cancel flag is looked at between
 * waits, and both open() and close() clear it.
 */
#include "platform/usbpipes_libusb.h"

#include <libusb.h>

#include <cstdio>

namespace zep {

namespace {

// A blocking transfer is cut into waits of this many ms, so that a cancel is seen
// within one; the bytes moved in each wait add up to the one transfer.
constexpr unsigned kSliceMs = 200;

std::string hex4(unsigned v) {
    char b[8];
    std::snprintf(b, sizeof b, "%04X", v & 0xFFFF);
    return b;
}

// The limit of four digits keeps x within 0xFFFF, so the cast loses nothing. v is written only on
// success.
bool hexWord(const std::string& s, std::uint16_t& v) {
    if (s.empty() || s.size() > 4) return false;
    unsigned x = 0;
    for (const char c : s) {
        const int d = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
        if (d < 0) return false;
        x = x * 16 + static_cast<unsigned>(d);
    }
    v = static_cast<std::uint16_t>(x);
    return true;
}

}  // namespace

bool ParseUsbId(const std::string& text, std::uint16_t& vid, std::uint16_t& pid) {
    const auto colon = text.find(':');
    // The split is at the first colon; a second one lands in the product part and fails there as a
    // non-digit. "4b4:8613" gives 0x04B4 and 0x8613.
    if (colon == std::string::npos) return false;
    std::uint16_t v = 0, p = 0;
    if (!hexWord(text.substr(0, colon), v) || !hexWord(text.substr(colon + 1), p)) return false;
    vid = v;
    pid = p;
    return true;
}

std::unique_ptr<UsbPipes> MakeUsbPipes(std::uint16_t vid, std::uint16_t pid) {
    return std::make_unique<LibusbPipes>(vid, pid);
}

// What one open session holds. The pointers are raw and State has no destructor, so fail() in
// open() or close() must release them. An interface of -1 means none has been chosen yet.
struct LibusbPipes::State {
    libusb_context* ctx = nullptr;
    libusb_device_handle* handle = nullptr;
    int interface = -1;
    unsigned char in = 0, out = 0;
};

LibusbPipes::LibusbPipes(std::uint16_t vid, std::uint16_t pid) : vid_(vid), pid_(pid) {}

LibusbPipes::~LibusbPipes() { close(); }

UsbOpenResult LibusbPipes::open() {
    close();
    auto s = std::make_unique<State>();
    if (libusb_init(&s->ctx) != 0) return {false, "libusb could not be initialised"};
    const std::string ids = hex4(vid_) + ":" + hex4(pid_);
    // The device is found by its ids alone. The class GUID of the loader's Windows
    // driver, through which that system enumerates it, means nothing here.
    libusb_device** list = nullptr;
    // A negative count is an error: the loop is then skipped and the open ends as if no device
    // were there.
    const ssize_t count = libusb_get_device_list(s->ctx, &list);
    libusb_device* found = nullptr;
    for (ssize_t i = 0; i < count && found == nullptr; ++i) {
        libusb_device_descriptor d{};
        if (libusb_get_device_descriptor(list[i], &d) == 0 && d.idVendor == vid_ && d.idProduct == pid_)
            found = libusb_ref_device(list[i]);
    }
    // The 1 drops the list's reference on each device; found outlives the list through the extra
    // reference taken in the loop.
    if (list != nullptr) libusb_free_device_list(list, 1);
    // Every failure after libusb_init goes through here, because dropping s alone would leak the
    // handle and the context. The context goes last, since the device and the handle belong to it.
    auto fail = [&](std::string reason) {
        if (found != nullptr) libusb_unref_device(found);
        if (s->handle != nullptr) libusb_close(s->handle);
        libusb_exit(s->ctx);
        return UsbOpenResult{false, std::move(reason)};
    };
    if (found == nullptr) return fail("no USB device " + ids + " is connected");
    char node[64];
    std::snprintf(node, sizeof node, "/dev/bus/usb/%03u/%03u", libusb_get_bus_number(found),
                  libusb_get_device_address(found));
    const int rc = libusb_open(found, &s->handle);
    if (rc == LIBUSB_ERROR_ACCESS)
        return fail("no permission to open " + std::string(node) + " (USB device " + ids +
                    "): install packaging/udev/60-zeptool.rules as /etc/udev/rules.d/60-zeptool.rules, "
                    "add yourself to the plugdev group and plug the device in again");
    if (rc != 0)
        return fail(std::string(node) + " (USB device " + ids +
                    ") could not be opened: " + libusb_strerror(static_cast<libusb_error>(rc)));

    // The first interface with a bulk endpoint each way carries the pipes.
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(found, &config) != 0 || config == nullptr)
        return fail(std::string(node) + " has no active configuration");
    for (int i = 0; i < config->bNumInterfaces && s->interface < 0; ++i) {
        if (config->interface[i].num_altsetting < 1) continue;
        const libusb_interface_descriptor& alt = config->interface[i].altsetting[0];
        unsigned char in = 0, out = 0;
        for (int e = 0; e < alt.bNumEndpoints; ++e) {
            const libusb_endpoint_descriptor& ep = alt.endpoint[e];
            if ((ep.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) != LIBUSB_TRANSFER_TYPE_BULK) continue;
            if ((ep.bEndpointAddress & LIBUSB_ENDPOINT_DIR_MASK) == LIBUSB_ENDPOINT_IN) {
                // Zero can stand for "none yet": endpoint 0 is the control endpoint, never a bulk
                // one. The address keeps its direction bit, so 0x82 is endpoint 2 IN and 0x02 is
                // endpoint 2 OUT. The first of each direction wins.
                if (in == 0) in = ep.bEndpointAddress;
            } else if (out == 0) {
                out = ep.bEndpointAddress;
            }
        }
        if (in != 0 && out != 0) {
            s->interface = alt.bInterfaceNumber;
            s->in = in;
            s->out = out;
        }
    }
    // The interface number and endpoint addresses were copied into s, so nothing points into the
    // descriptor any more.
    libusb_free_config_descriptor(config);
    if (s->interface < 0) return fail(std::string(node) + " has no interface with a bulk endpoint each way");
    // A kernel driver bound to the interface would keep it; it is given back at close.
    if (libusb_kernel_driver_active(s->handle, s->interface) == 1)
        (void)libusb_set_auto_detach_kernel_driver(s->handle, 1);
    const int claimed = libusb_claim_interface(s->handle, s->interface);
    if (claimed != 0)
        return fail("the interface of " + std::string(node) +
                    " could not be claimed: " + libusb_strerror(static_cast<libusb_error>(claimed)));
    // The open handle holds its own reference to the device, so the one taken during the search
    // can go.
    libusb_unref_device(found);
    s_ = std::move(s);
    cancel_.store(false);
    return {true, {}};
}

// There is no overall time limit: a silent device is waited for until bytes come, an error ends it
// or cancel() is called. With n == 0 an open session succeeds without touching the bus.
bool LibusbPipes::transfer(unsigned char endpoint, std::uint8_t* data, std::size_t n) {
    if (s_ == nullptr) return false;
    std::size_t done = 0;
    while (done < n) {
        if (cancel_.load()) return false;
        int moved = 0;
        const int rc = libusb_bulk_transfer(s_->handle, endpoint, data + done, static_cast<int>(n - done),
                                            &moved, kSliceMs);
        // Counted before rc is looked at, because a wait that times out may still have moved
        // bytes. If 512 of 1000 moved, the next wait asks for 488 at data + 512; if all moved, the
        // loop ends in success.
        done += static_cast<std::size_t>(moved);
        if (rc == LIBUSB_ERROR_TIMEOUT) continue;
        if (rc != 0) return false;
        // A transfer that ends before all bytes moved (a short packet) failed.
        return done == n;
    }
    return true;
}

bool LibusbPipes::write(const std::uint8_t* data, std::size_t n) {
    // libusb takes a non-const buffer for both directions but only reads it for an OUT endpoint.
    // The endpoint 0 given while closed is never used, as transfer() returns first.
    return transfer(s_ ? s_->out : 0, const_cast<std::uint8_t*>(data), n);
}

bool LibusbPipes::read(std::uint8_t* data, std::size_t n) { return transfer(s_ ? s_->in : 0, data, n); }

// Releases in the reverse order of open(): interface, handle, context. s_ has no lock, so this
// must not run while a transfer is in progress; another thread uses cancel() and lets the transfer
// return first.
void LibusbPipes::close() {
    if (s_ != nullptr) {
        (void)libusb_release_interface(s_->handle, s_->interface);
        libusb_close(s_->handle);
        libusb_exit(s_->ctx);
        s_.reset();
    }
    cancel_.store(false);
}

}  // namespace zep

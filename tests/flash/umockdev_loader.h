// The virtual board's USB loader plugged in as a USB device that an unmodified
// libusb finds and talks to: umockdev's test bed shows it in sysfs and /dev (the
// test runs under umockdev-wrapper, which preloads its redirections), and an ioctl
// handler plays the kernel's usbfs for it, turning each bulk URB into the loader's
// OUT or IN transfer. The handler runs on umockdev's own thread; the loader is only
// reached under the mutex.
#pragma once

#include <linux/ioctl.h>
#include <linux/usbdevice_fs.h>
#include <umockdev.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "usb_loader.h"

namespace zep::flash::test {

// A URB lives from its submit to its reap. Submitting tries it at once against the loader and
// queues it whatever came of it, unless the device is gone; a URB the loader was too busy for gets
// another try at each reap request, and a discard finishes it unserved. Results reach the client
// only when a finished URB is reaped, one per request. A test checks ready() first and then sets
// up or inspects the loader through with(), which shares one mutex with the handler.
class UmockdevLoader {
public:
    // The device node the handler serves, as libusb opens it.
    static constexpr const char* kNode = "/dev/bus/usb/001/007";

    // Nothing is thrown when a step fails; the two flags keep the outcome for ready(). The bus and
    // device numbers in the description must agree with kNode, or the client would open a node
    // that this handler does not serve.
    UmockdevLoader() {
        bed_ = umockdev_testbed_new();
        handler_ = umockdev_ioctl_base_new();
        g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(&UmockdevLoader::onIoctl), this);
        attached_ = umockdev_testbed_attach_ioctl(bed_, kNode, handler_, nullptr) != 0;
        // Vendor 04B4, product 8613; one configuration, interface 0 (vendor class)
        // with bulk IN 0x82 and bulk OUT 0x02 of 512 bytes.
        added_ = umockdev_testbed_add_from_string(bed_,
                                                  "P: /devices/usb1/1-1\n"
                                                  "N: bus/usb/001/007\n"
                                                  "E: SUBSYSTEM=usb\n"
                                                  "E: DEVTYPE=usb_device\n"
                                                  "E: DRIVER=usb\n"
                                                  "E: BUSNUM=001\n"
                                                  "E: DEVNUM=007\n"
                                                  "E: DEVNAME=/dev/bus/usb/001/007\n"
                                                  "A: busnum=1\\n\n"
                                                  "A: devnum=7\\n\n"
                                                  "A: bConfigurationValue=1\\n\n"
                                                  "A: speed=480\\n\n"
                                                  "H: descriptors="
                                                  "1201000200000040B4041386000100000001090220000101008032"
                                                  "0904000002FF0000000705820200020007050202000200\n",
                                                  nullptr) != 0;
    }
    // URBs submitted but never reaped still hold their umockdev references, which are dropped
    // here.
    ~UmockdevLoader() {
        for (Urb& u : urbs_) release(u);
        g_object_unref(handler_);
        g_object_unref(bed_);
    }
    // The signal connection holds the raw this pointer and the destructor drops the references, so
    // the object must stay where it was built.
    UmockdevLoader(const UmockdevLoader&) = delete;
    UmockdevLoader& operator=(const UmockdevLoader&) = delete;

    [[nodiscard]] bool ready() const { return attached_ && added_ && umockdev_in_mock_environment(); }

    // f runs with the mutex held, so it must not call with() again: the mutex is not recursive.
    // The result is returned by value, as auto drops a reference.
    template <class F>
    auto with(F f) {
        std::lock_guard<std::mutex> lock(mutex_);
        return f(loader_);
    }

private:
    // Holds its two references without a destructor of its own, so each URB needs exactly one
    // release(). That is also why moving one into the list leaves nothing to be released twice.
    struct Urb {
        UMockdevIoctlData* data = nullptr;    // the client's struct usbdevfs_urb
        UMockdevIoctlData* buffer = nullptr;  // and its buffer
        bool done = false;
        bool discarded = false;
        // Zero or a negative errno, the form usbfs writes into the URB; the ioctl completions
        // below take a positive errno instead.
        int status = 0;
        int actual = 0;
        std::vector<std::uint8_t> in;  // an IN URB's bytes, copied out at reap
    };

    static void release(Urb& u) {
        if (u.buffer != nullptr) umockdev_ioctl_data_unref(u.buffer);
        umockdev_ioctl_data_unref(u.data);
    }
    static usbdevfs_urb* urbOf(Urb& u) { return reinterpret_cast<usbdevfs_urb*>(u.data->data); }

    // One try of the URB against the loader; false when the device is gone.
    bool service(Urb& u) {
        usbdevfs_urb* urb = urbOf(u);
        const auto n = static_cast<std::size_t>(urb->buffer_length);
        sim::UsbXferResult r;
        // Bit 7 of the endpoint address gives the direction: 0x82 & 0x80 is 0x80, an IN transfer,
        // while 0x02 gives 0, an OUT transfer.
        if ((urb->endpoint & 0x80) != 0) {
            u.in.assign(n, 0);
            r = loader_.in(u.in.data(), n);
        } else {
            r = loader_.out(u.buffer->data, n);
        }
        if (r.status == sim::UsbXfer::Gone) return false;
        // Still pending, not failed: done stays false, and the next reap offers the whole buffer
        // again.
        if (r.status == sim::UsbXfer::Busy) return true;
        u.done = true;
        // A stall finishes the URB, so the submit itself succeeds and the client learns of -EPIPE
        // at the reap.
        u.status = r.status == sim::UsbXfer::Stall ? -EPIPE : 0;
        u.actual = static_cast<int>(r.moved);
        return true;
    }

    static gboolean onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
        return static_cast<UmockdevLoader*>(self)->handle(client) ? TRUE : FALSE;
    }

    // Each path that returns true has completed the client exactly once; a new case must do the
    // same. The lock is held for the whole request, so with() never sees one half done.
    bool handle(UMockdevIoctlClient* client) {
        const unsigned long request = umockdev_ioctl_client_get_request(client);
        UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        std::lock_guard<std::mutex> lock(mutex_);
        switch (request) {
            case USBDEVFS_GET_CAPABILITIES: {
                UMockdevIoctlData* d = umockdev_ioctl_data_resolve(arg, 0, sizeof(std::uint32_t), nullptr);
                // libusb sizes its URBs by these bits; with no packet size limit it need not cut a
                // long bulk transfer into small pieces.
                const std::uint32_t caps = USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
                                           USBDEVFS_CAP_REAP_AFTER_DISCONNECT | USBDEVFS_CAP_ZERO_PACKET;
                std::memcpy(d->data, &caps, sizeof caps);
                umockdev_ioctl_data_unref(d);
                umockdev_ioctl_client_complete(client, 0, 0);
                return true;
            }
            case USBDEVFS_GETDRIVER:  // no kernel driver is bound
                umockdev_ioctl_client_complete(client, -1, ENODATA);
                return true;
            // Acknowledged only: neither a reset nor a cleared halt reaches the loader, whose
            // state stays as it was.
            case USBDEVFS_CLAIMINTERFACE:
            case USBDEVFS_RELEASEINTERFACE:
            case USBDEVFS_CLEAR_HALT:
            case USBDEVFS_RESET:
            case USBDEVFS_RESETEP:
            case USBDEVFS_SETINTERFACE:
            case USBDEVFS_SETCONFIGURATION:
                umockdev_ioctl_client_complete(client, 0, 0);
                return true;
            case USBDEVFS_SUBMITURB: {
                Urb u;
                u.data = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
                usbdevfs_urb* urb = urbOf(u);
                // Copies of the client's memory, also when the client is another process;
                // what changes in them goes back when the URB is reaped.
                u.buffer = umockdev_ioctl_data_resolve(u.data, offsetof(usbdevfs_urb, buffer),
                                                       static_cast<gsize>(urb->buffer_length), nullptr);
                if (urb->type != USBDEVFS_URB_TYPE_BULK) {
                    release(u);
                    umockdev_ioctl_client_complete(client, -1, EINVAL);
                    return true;
                }
                if (!service(u)) {
                    release(u);
                    umockdev_ioctl_client_complete(client, -1, ENODEV);
                    return true;
                }
                urbs_.push_back(std::move(u));
                umockdev_ioctl_client_complete(client, 0, 0);
                return true;
            }
            case USBDEVFS_DISCARDURB: {
                // The argument is the URB's address in the client's memory, so it is compared with
                // client_addr and not with the address of the local copy.
                const auto address = reinterpret_cast<gulong>(*reinterpret_cast<void**>(arg->data));
                for (Urb& u : urbs_)
                    if (u.data->client_addr == address && !u.done) {
                        // The URB stays queued, because the client still expects to reap it, with
                        // -ENOENT and a length of 0.
                        u.done = u.discarded = true;
                        u.status = -ENOENT;
                        umockdev_ioctl_client_complete(client, 0, 0);
                        return true;
                    }
                umockdev_ioctl_client_complete(client, -1, EINVAL);
                return true;
            }
            case USBDEVFS_REAPURB:
            case USBDEVFS_REAPURBNDELAY: {
                // Every pending URB gets a try before one is picked. If the device has gone, they
                // finish with -ENODEV and can still be reaped, one by one.
                for (Urb& u : urbs_)
                    if (!u.done && !service(u)) {
                        u.done = true;
                        u.status = -ENODEV;
                    }
                // The oldest finished URB goes first, but a pending one does not hold back those
                // behind it: with the first busy and the second done, the second is reaped.
                for (auto it = urbs_.begin(); it != urbs_.end(); ++it) {
                    if (!it->done) continue;
                    usbdevfs_urb* urb = urbOf(*it);
                    urb->status = it->status;
                    urb->actual_length = it->discarded ? 0 : it->actual;
                    if (!it->in.empty() && it->actual > 0)
                        umockdev_ioctl_data_update(it->buffer, 0, it->in.data(), it->actual);
                    UMockdevIoctlData* ptr = umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), nullptr);
                    // Hands the client the address of its own URB, by which it recognises the
                    // transfer. This has to come before release() drops the reference to that
                    // data.
                    umockdev_ioctl_data_set_ptr(ptr, 0, it->data);
                    umockdev_ioctl_data_unref(ptr);
                    release(*it);
                    urbs_.erase(it);
                    umockdev_ioctl_client_complete(client, 0, 0);
                    return true;
                }
                // Nothing has finished. The blocking request gets this answer too, as waiting here
                // would keep the mutex from with().
                umockdev_ioctl_client_complete(client, -1, EAGAIN);
                return true;
            }
            default:
                // Left uncompleted, so that umockdev knows the request was not handled here.
                return false;
        }
    }

    UMockdevTestbed* bed_ = nullptr;
    UMockdevIoctlBase* handler_ = nullptr;
    bool attached_ = false, added_ = false;
    // Guards loader_ and urbs_, which the handler's thread and the test's thread would otherwise
    // reach at the same time.
    std::mutex mutex_;
    sim::UsbLoader loader_;
    // In order of submission, which is also the order in which pending URBs are retried.
    std::list<Urb> urbs_;
};

}  // namespace zep::flash::test

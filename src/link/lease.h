// Port ownership for workers (flash jobs, DRAM dumps). Taking a lease stops the
// link's poll (the frame hears pollPaused(true)) and from then on the poll, the
// receiver and every send from a thread other than the holder's leave the port
// alone. The worker calls enter() on its own thread before it touches the port;
// that thread is the holder from then on. Releasing (release() or the destructor,
// so also on exceptions and early returns) gives the port back: the receiver is
// reset and has to find its place in the byte stream again, and the poll restarts.
// A release on the link's own thread resets at once; one on the worker's thread
// leaves the reset to the next poll tick, so that the receiver is only ever
// touched by its own thread.
//
// The messages the link would show while the worker calls it (an open failure
// during the auto-set, say) are recorded in the lease instead: the window shows
// them on its own thread.
#pragma once

#include <string>
#include <vector>

#include "link/link.h"

namespace zep::link {

class PortLease {
public:
    // Takes the port, on the link's own thread. held() is false when another lease
    // holds it already.
    explicit PortLease(Link& link);
    ~PortLease();
    PortLease(const PortLease&) = delete;
    PortLease& operator=(const PortLease&) = delete;

    bool held() const { return held_; }
    // Makes the calling thread the holder (the worker, first thing on its thread).
    void enter();
    // Gives the port back; a second call does nothing.
    void release();

    Link& link() { return link_; }
    SerialPort& port() { return link_.port(); }
    // What the link would have shown while the holder called it, in order.
    const std::vector<LinkMessage>& messages() const { return messages_; }
    std::vector<LinkMessage> takeMessages();

private:
    Link& link_;
    bool held_ = false;
    std::vector<LinkMessage> messages_;
};

}  // namespace zep::link

/*
 * Grants one lease at a time through an atomic exchange on the link, points the link's messages at
 * the lease's own list while it is held, and undoes both on release.
 */
#include "link/lease.h"

namespace zep::link {

PortLease::PortLease(Link& link) : link_(link) {
    bool expected = false;
    // The loser of this exchange keeps held_ false, so its release() and destructor leave the
    // winner's lease alone.
    if (!link_.leased_.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) return;
    held_ = true;
    link_.leaseOwner_.store(std::this_thread::get_id(), std::memory_order_release);
    link_.leaseMessages_ = &messages_;
    link_.leaseDelayLen_ =
        static_cast<std::uint32_t>(link_.settings_.DelayLen < 0 ? 0 : link_.settings_.DelayLen);
    if (link_.windows_.frame) link_.windows_.frame->pollPaused(true);
}

PortLease::~PortLease() { release(); }

void PortLease::enter() {
    if (held_) link_.leaseOwner_.store(std::this_thread::get_id(), std::memory_order_release);
}

void PortLease::release() {
    if (!held_) return;
    held_ = false;
    link_.leaseMessages_ = nullptr;
    link_.leaseOwner_.store(std::thread::id(), std::memory_order_release);
    if (std::this_thread::get_id() == link_.home_) {
        link_.leased_.store(false, std::memory_order_release);
        link_.ResetReceiver();
    } else {
        // The reset request is stored before leased_ is cleared, so a thread that sees the port
        // free also sees that a reset is due.
        link_.resetAfterLease_.store(true, std::memory_order_release);
        link_.leased_.store(false, std::memory_order_release);
    }
    if (link_.windows_.frame) link_.windows_.frame->pollPaused(false);
}

std::vector<LinkMessage> PortLease::takeMessages() {
    std::vector<LinkMessage> m;
    m.swap(messages_);
    return m;
}

}  // namespace zep::link

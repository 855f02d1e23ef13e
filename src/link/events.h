// What the link tells whoever watches it: the board's prints, the traffic on the
// line and what became of the port. The link asks no window anything; the Log and
// Note windows, the main frame and the command-line monitor subscribe and form
// their own lines from these values.
//
// Events are handed to the subscribers in the order they subscribed, on the link's
// own thread only (a worker's transfer through a lease is not told). Texts and
// bytes point into the link's buffers: they are valid for the call only.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "link/family.h"

namespace zep::link {

enum class Direction { Sent, Received };

// A print packet (PrintText of its payload) and the wall-clock time it was dispatched.
struct PrintEvent {
    std::string_view text;
    std::chrono::system_clock::time_point time;
};

enum class TrafficKind {
    // Every block the link's own thread wrote to the port or read from it.
    Wire,
    // Bytes outside the packet protocol: what arrived while nothing was pending and
    // the Log was out of packet mode, and what the transparent "Send" sent.
    Raw,
};

struct TrafficEvent {
    TrafficKind kind = TrafficKind::Wire;
    Direction direction = Direction::Sent;
    const std::uint8_t* bytes = nullptr;
    std::size_t n = 0;
};

enum class PortEventKind {
    Opened,  // device at speed
    Closed,
    Lost,  // the device went away under the poll; the poll stops until a later open
};

struct PortEvent {
    PortEventKind kind = PortEventKind::Opened;
    std::string_view device;
    std::uint32_t speed = 0;
};

// The board's bytes fit the other framing and not the one of the chosen family
// (framing_probe.h): told once per port open or family change. The link never
// changes the family itself.
struct FamilyHintEvent {
    std::string_view selected;  // the chosen family's name, "ZP6610"
    Framing seen = Framing::Byte;
};

using LinkEvent = std::variant<PrintEvent, TrafficEvent, PortEvent, FamilyHintEvent>;
using LinkSubscriber = std::function<void(const LinkEvent&)>;

// The subscribers of one link. A Subscription leaves the list when it is dropped;
// one that outlives the link is simply inert.
class LinkSubscribers {
public:
    // A subscriber may subscribe or drop subscriptions from inside its call: those
    // take effect after the event has gone round.
    void publish(const LinkEvent& e) {
        ++emitting_;
        const std::size_t n = list_.size();
        for (std::size_t i = 0; i < n; ++i)
            if (removed_.empty() ||
                std::find(removed_.begin(), removed_.end(), list_[i].first) == removed_.end())
                list_[i].second(e);
        if (--emitting_ == 0) settle();
    }
    bool empty() const { return list_.empty(); }
    // Subscriptions in force (those made or dropped during an event count once it is over).
    std::size_t size() const { return list_.size(); }
    int add(LinkSubscriber fn) {
        if (emitting_ > 0) {
            added_.emplace_back(++lastId_, std::move(fn));
        } else {
            list_.emplace_back(++lastId_, std::move(fn));
        }
        return lastId_;
    }
    void remove(int id) {
        for (auto* v : {&list_, &added_})
            for (auto it = v->begin(); it != v->end(); ++it)
                if (it->first == id) {
                    if (emitting_ > 0 && v == &list_)
                        removed_.push_back(id);
                    else
                        v->erase(it);
                    return;
                }
    }

private:
    void settle() {
        for (int id : removed_)
            for (auto it = list_.begin(); it != list_.end(); ++it)
                if (it->first == id) {
                    list_.erase(it);
                    break;
                }
        removed_.clear();
        for (auto& a : added_) list_.push_back(std::move(a));
        added_.clear();
    }

    std::vector<std::pair<int, LinkSubscriber>> list_;
    std::vector<std::pair<int, LinkSubscriber>> added_;  // during an emit
    std::vector<int> removed_;                           // during an emit
    int emitting_ = 0;
    int lastId_ = 0;
};

class Subscription {
public:
    Subscription() = default;
    Subscription(std::weak_ptr<LinkSubscribers> list, int id) : list_(std::move(list)), id_(id) {}
    Subscription(Subscription&& o) noexcept : list_(std::move(o.list_)), id_(std::exchange(o.id_, 0)) {}
    Subscription& operator=(Subscription&& o) noexcept {
        if (this != &o) {
            reset();
            list_ = std::move(o.list_);
            id_ = std::exchange(o.id_, 0);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }

    void reset() {
        if (auto l = list_.lock(); l && id_ != 0) l->remove(id_);
        list_.reset();
        id_ = 0;
    }
    bool active() const { return id_ != 0 && !list_.expired(); }

private:
    std::weak_ptr<LinkSubscribers> list_;
    int id_ = 0;
};

}  // namespace zep::link

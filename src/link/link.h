// The serial link to the board's debug monitor (the main window's cCom side):
// COM port list and selection, speed switching and auto-set, the command
// carriage, the 50 ms poll and the packet receiver, the request builder and the
// reply handlers. The GUI, the command-line tool and the tests drive it alike.
//
// Single-threaded: everything runs on the thread that owns the link (the UI
// thread), except while a worker holds the port through a PortLease: then the
// poll and every send from other threads leave the port alone, the worker calls
// the link from its own thread, and the messages the link would show go into the
// lease for the window to show (see lease.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/settings.h"
#include "link/exchange.h"
#include "link/framing_probe.h"
#include "link/hosts.h"
#include "link/packet_reader.h"
#include "link/resync.h"
#include "platform/comports.h"
#include "platform/portfactory.h"
#include "platform/serialport.h"

namespace zep::link {

// One device found by COM port discovery (platform/comports.h).
using ComDevice = ::zep::ComDevice;
using DiscoverFn = std::function<std::vector<ComDevice>()>;

// Sizes of the receive buffers.
constexpr std::size_t kPollBufferSize = 2048;
// Full poll buffers read in one tick at the most (8 x 2048 bytes per 50 ms is
// about 330 KB/s, well above the fastest line).
constexpr int kMaxPollReads = 8;
// What DispatchReply hands to the reply observer, for every finished packet, after
// the exchange's owner has taken it.
using ReplyEvent = Reply;
using ReplyObserver = std::function<void(const ReplyEvent&)>;

// A message the link shows (or, for a lease holder, records).
struct LinkMessage {
    std::string text;
    std::string caption;
    unsigned flags = 0;
};

class PortLease;

class Link {
public:
    // The port comes from the factory: one for "" (no device chosen yet) at once,
    // then one for each device a port selection points the link at.
    Link(PortFactory ports, Settings& settings, LinkWindows windows = {});
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    void setWindows(const LinkWindows& w) { windows_ = w; }
    LinkWindows& windows() { return windows_; }
    // The port of the selected device. A port selection may replace it: hold it no
    // longer than the call (a worker holds it through its lease, which keeps it).
    SerialPort& port() { return *port_; }
    Settings& settings() { return settings_; }
    // Another factory, for the devices selected from now on.
    void setPortFactory(PortFactory ports) { ports_ = std::move(ports); }

    // ---- events ----
    // Prints, traffic and port events (events.h), until the subscription is dropped.
    [[nodiscard]] Subscription subscribe(LinkSubscriber subscriber);
    // How many watch the link (the windows that follow its events).
    std::size_t subscriberCount() const { return subscribers_->size(); }

    // ---- chip kind and framing ----
    void setChipKind(ChipKind kind);
    // 1 ZP6620, 2 ZP6610, 3 ZP6630, 4 ZP6640; other values are ignored (false).
    bool setChipKindNumber(int kind);
    ChipKind chipKind() const { return family_->kind; }
    const FamilyRow& family() const { return *family_; }
    Framing framing() const { return family_->framing; }

    // ---- COM ports ----
    void EnumerateComPorts(const DiscoverFn& discover);
    const std::vector<STRUCTComPort>& comPorts() const { return comPorts_; }
    int comIndex() const { return comIndex_; }
    // false (nothing changed) when index is not an entry.
    bool SelectComPort(int index);
    // The same without telling the board a speed: the port opens at the one it is
    // set to, where the board is taken to be (a bring-up that has its own way to
    // find a board elsewhere). No wait.
    bool OpenComPort(int index);
    // cbCom change: select, then send the link set-up pairs.
    bool cbComChange(int index);
    // false + "Fatal Error" message when no entry matches.
    bool PortMenuClick(int index);

    // ---- speed ----
    int baudItem() const { return baudItem_; }
    void setBaudItem(int item) { baudItem_ = item; }  // cbBaudRate item, no side effects
    static std::uint32_t PcSpeed(int item);           // 0 for an item outside 0..4
    static int SpeedCode(int item);                   // -1 for an item outside 0..4
    void ApplyBaudRate();
    [[nodiscard]] bool AutoSetBaudRate();
    void ReopenAt115200();
    // cbBaudRate change (and the "Baud Rate" menu): port state failed, apply, reset receiver.
    void cbBaudRateChange(int item);
    // The main window's Reset, link part: auto-set (shows "Error: BaudRate AutoSet Fail!!!"
    // on failure), apply the rate, reset the receiver, send the set-up pairs.
    bool ResetLink();

    // ---- port state ----
    PortState portState() const { return portState_; }
    void setPortState(PortState s) { portState_ = s; }
    // The Log window leaving transparent mode: Reset then keeps the state and no
    // open failure is shown; ending it returns the state to quiet.
    void setQuietReset(bool on);
    bool quietReset() const { return quietReset_; }

    // ---- port ownership ----
    // True while a worker holds the port (lease.h).
    bool leased() const { return leased_.load(std::memory_order_acquire); }
    // True on the thread of the lease holder.
    bool callerHoldsLease() const;

    // ---- board registers and carriage ----
    void SendLinkSetup();
    bool WriteBoardRegister(std::uint8_t reg, std::uint8_t value);
    // Sends 0x80 | reg, waits waitMs, then takes the board's answer from among its prints;
    // -1 when none came in time.
    int ReadBoardRegister(std::uint8_t reg, std::uint32_t waitMs = 10);
    // Bytes outside the packet protocol, told as Raw traffic (the Log's "<< " and
    // ">>>> " lines, or its debug text).
    void LogTraffic(Direction d, const std::uint8_t* bytes, std::size_t n);
    // Each returns false when the port refused or failed part of the bytes (the rest is dropped).
    bool WriteRaw(const std::uint8_t* bytes, std::size_t n);
    bool SendRawPaced(const std::uint8_t* bytes, std::size_t n);
    bool SendTransparent(const std::uint8_t* bytes, std::size_t n);
    bool SendCommand(const std::uint8_t* bytes, std::size_t n);

    // ---- poll and receive ----
    // One 50 ms tick; false: do not restart the timer (port state failed).
    bool tmPollTimer();
    // True after a tick stopped the timer, until a later open succeeds (which also
    // calls FrameHost::restartPollTimer).
    bool pollStopped() const { return pollStopped_; }
    void cComReceiveData(const std::uint8_t* bytes, std::size_t n);
    // Back to idle, nothing pending; the next poll first finds the packet boundary
    // again (resync.h).
    void ResetReceiver();
    int pendingReply() const { return pendingReply_; }
    // The reply kind alone: the reply goes to the owner registered for the kind
    // (setOwner), or is only formed and observed when there is none.
    void setPendingReply(int kind);
    int savedReply() const { return savedReply_; }
    // Bytes of the packet being collected that a bulk exchange has kept so far.
    // Bytes of the packet being collected that a bulk exchange has kept so far (0 once
    // the packet is dispatched).
    std::uint32_t dumpCount() const {
        return reader_.inPayload() ? static_cast<std::uint32_t>(reader_.kept()) : 0;
    }

    // ---- exchanges ----
    // Sets pendingReply to what the exchange expects; its reply goes to its handler.
    void expect(Expectation e);
    // The owner that gets replies of a kind set by setPendingReply alone.
    void setOwner(int kind, ReplyHandler handler);
    // A hardware-information row request (replaces any other).
    void expectHwRow(HwRowRequest request);
    bool hwRowPending() const { return hwRow_.has_value(); }
    void cancelHwRow() { hwRow_.reset(); }
    // The Log window's packet mode (off while "Transparent " or "Enable Debug"): with
    // nothing pending and packet mode off, received bytes are logged as traffic.
    void setPacketMode(bool on) { packetMode_ = on; }
    bool packetMode() const { return packetMode_; }
    // A step run at the end of every poll tick (the Memory Dump pacing).
    void setAfterPoll(std::function<void()> step) { afterPoll_ = std::move(step); }
    // The receiver has found its place in the byte stream since the last open,
    // speed change or reset (resync.h). Requests sent before may go unanswered.
    // A place found on a quiet line is trusted once a whole print follows it or the
    // line has stayed quiet for kConfirmQuietMs: a tick that finds nothing comes as
    // well right after a purge in the middle of a packet, or while a board stalls in
    // one, and a request sent then would take the rest of that packet for its reply.
    bool inStep() const { return !hunting_ && !provisional_; }
    // The place was found on a quiet line and waits for its confirmation: a caller
    // that waits for inStep() may poll sooner than the window's timer.
    bool placeUnconfirmed() const { return !hunting_ && provisional_; }
    static constexpr std::uint64_t kConfirmQuietMs = 20;
    const ResyncStats& resyncStats() const { return resync_.stats(); }

    // ---- messages ----
    // Shows a message through the dialog seam, or records it for the lease holder
    // when the caller is the worker holding the port.
    int report(const std::string& text, const std::string& caption, unsigned flags);

    // ---- command set ----
    void SendRegisterRequest(bool write, int code, std::uint32_t data, std::uint32_t address,
                             bool dotted = false, int selector = 0);
    // The Log window's transparent "Send". false (nothing sent) when the text holds more
    // than 32 tokens.
    bool SendHexText(const std::string& text);
    void SendStopLog();
    void SendResumeLog();
    // The firmware's prints were stopped (the Log window's "stop log", or a worker
    // for its stream) and not resumed since.
    bool printsStopped() const { return printsStopped_.load(std::memory_order_relaxed); }
    void SendUpgradeRequest();
    void SendBitRead(std::uint8_t address);
    void SendBitWrite(std::uint8_t address, std::uint8_t value);

    // ---- replies ----
    BoardAnswer lastAnswer() const { return lastAnswer_.load(std::memory_order_relaxed); }
    void setReplyObserver(ReplyObserver observer) { observer_ = std::move(observer); }

private:
    friend class PortLease;

    void DispatchReply(const PacketEvent& packet);
    void OnTargetPrint(Reply& reply, bool isText);
    // Points the link at device: a port of the device's transport, the speed carried over.
    void usePortFor(const std::string& device);
    void closePort();  // closes the port if open, and tells it
    void tellPort(PortEventKind kind);
    void tell(const LinkEvent& e) {
        if (!subscribers_->empty()) subscribers_->publish(e);
    }
    void applyExchange(Expectation&& e);
    void feedInStep(const std::uint8_t* bytes, std::size_t n);
    ReplyLengths pendingLengths() const;  // of the pending reply, for the resync
    bool rawInput() const;                // input goes on uncut (traffic, key answers)

    bool openPort();  // opens the selected device; state open (and poll resume) on success
    void showOpenFailure();
    void lostPlace();  // the byte stream may be cut mid-packet: find the boundary again
    // A reply of a length that is not sure waits for what follows it (exchange.h):
    // confirmed, it is dispatched; refuted, it is dropped and the place is lost.
    void holdReply(const PacketEvent& packet);
    void settleHeldReply(bool confirmed);
    bool mayUsePort() const { return !leased() || callerHoldsLease(); }
    bool onHomeThread() const { return std::this_thread::get_id() == home_; }
    // Traffic is shown in the Note window only when the link's own thread sends it: a
    // worker's transfer is not recorded (and the window is not touched off its thread).
    void recordSent(const std::uint8_t* bytes, std::size_t n);
    void recordReceived(const std::uint8_t* bytes, std::size_t n);
    // The pause after each 2-byte piece: DelayLen, or for a worker the DelayLen in force
    // when it took the port.
    std::uint32_t piecePause() const;

    PortFactory ports_;
    std::unique_ptr<SerialPort> port_;
    std::string portFor_;  // the device port_ was made for
    Settings& settings_;
    LinkWindows windows_;
    ReplyObserver observer_;
    std::shared_ptr<LinkSubscribers> subscribers_ = std::make_shared<LinkSubscribers>();

    const FamilyRow* family_ = &Family(ChipKind::ZP6610);

    std::vector<STRUCTComPort> comPorts_;
    int comIndex_ = -1;
    std::string device_;
    int baudItem_ = 1;
    PortState portState_ = PortState::Quiet;
    bool quietReset_ = false;
    bool pollStopped_ = false;
    // When a board-register read last found bytes on the line: the board prints, and
    // a quiet moment may be its side held up in the middle of a print.
    bool readHeardPrints_ = false;
    std::uint64_t readHeardMs_ = 0;

    // port ownership
    const std::thread::id home_ = std::this_thread::get_id();  // the link's own thread
    std::atomic<bool> leased_{false};
    std::atomic<std::thread::id> leaseOwner_{};
    std::atomic<bool> resetAfterLease_{false};
    std::atomic<bool> printsStopped_{false};
    std::vector<LinkMessage>* leaseMessages_ = nullptr;  // the holder's, touched only by it
    std::uint32_t leaseDelayLen_ = 0;                    // DelayLen when the lease was taken

    // receiver and dispatch
    PacketReader reader_;
    Resync resync_;
    FramingProbe probe_;  // beside the receiver: it only tells, never takes bytes
    std::atomic<BoardAnswer> lastAnswer_{BoardAnswer::NotAsked};  // a worker's exchanges set it too
    bool hunting_ = false;
    bool provisional_ = false;        // place found on a quiet tick, not yet confirmed
    std::uint64_t quietSinceMs_ = 0;  // while provisional: when the line last brought bytes
    bool packetMode_ = true;
    int pendingReply_ = rkNone;
    int savedReply_ = rkNone;
    Expectation exchange_;    // what the pending reply is for
    ReplyHandler owners_[6];  // by reply kind, for setPendingReply
    std::optional<HwRowRequest> hwRow_;
    std::uint8_t keyBytes_[3] = {};
    int keyCount_ = 0;
    std::function<void()> afterPoll_;
    std::vector<std::uint8_t> poll_;
    std::vector<std::uint8_t> sync_;  // bytes handed on by the resync of one tick
    bool confirming_ = false;         // a reply is held until what follows confirms it
    PacketEvent heldEvent_;
    std::vector<std::uint8_t> heldPayload_;
};

}  // namespace zep::link

// Port list, port selection and the link speed.
#include "link/link.h"

#include "common/autoset.h"
#include "common/speeds.h"
#include "platform/clock.h"
#include "platform/dialogs.h"

namespace zep::link {

namespace {

constexpr const char* kOpenFailed = "Unable to open COM port, please check your port settings!";

bool validItem(int item) { return SpeedOfItem(item) != nullptr; }

}  // namespace

Link::Link(PortFactory ports, Settings& settings, LinkWindows windows)
    : ports_(std::move(ports)), settings_(settings), windows_(windows), poll_(kPollBufferSize) {
    // portFor_ is still empty here. Without a factory, or when the factory yields nothing,
    // MakeSerialPort supplies the port.
    port_ = ports_ ? ports_(portFor_) : nullptr;
    if (!port_) port_ = MakeSerialPort(portFor_);
}

Subscription Link::subscribe(LinkSubscriber subscriber) {
    return Subscription(subscribers_, subscribers_->add(std::move(subscriber)));
}

void Link::usePortFor(const std::string& device) {
    // The same device keeps its port (and whatever the port knows of it).
    if (device == portFor_ || !ports_ || leased()) return;
    std::unique_ptr<SerialPort> next = ports_(device);
    if (!next) next = MakeSerialPort(device);
    // The speed belongs to the link's component, not to the device it talks to.
    if (next->speed() != port_->speed()) (void)next->setSpeed(port_->speed());
    // The old port is destroyed here. Both callers run closePort() first, so its Closed event has
    // gone out by then. portFor_ has to change along with port_, because the test at the top
    // compares against it.
    port_ = std::move(next);
    portFor_ = device;
}

// Events are published on the link's own thread only; an open or close made by a lease holder on a
// worker thread goes untold.
void Link::tellPort(PortEventKind kind) {
    if (onHomeThread()) tell(PortEvent{kind, port_->device(), port_->speed()});
}

void Link::closePort() {
    if (!port_->isOpen()) return;
    port_->close();
    tellPort(PortEventKind::Closed);
}

// The family row and the reader's framing change together, or packets would be cut by the old
// family's rules. The probe starts afresh because its held bytes and verdict were judged against
// the old framing.
void Link::setChipKind(ChipKind kind) {
    family_ = &Family(kind);
    reader_.setFraming(family_->framing);
    probe_.reset();
}

bool Link::setChipKindNumber(int kind) {
    const FamilyRow* row = FamilyOfKindNumber(kind);
    if (!row) return false;
    setChipKind(row->kind);
    return true;
}

bool Link::callerHoldsLease() const {
    return leased() && leaseOwner_.load(std::memory_order_acquire) == std::this_thread::get_id();
}

void Link::setQuietReset(bool on) {
    // Quiet, like the state at start-up: an open failure meanwhile is not shown.
    quietReset_ = on;
    portState_ = PortState::Quiet;
}

// For the lease holder no dialog opens: the message is recorded and the caller gets
// FirstButton(flags) at once as the answer.
int Link::report(const std::string& text, const std::string& caption, unsigned flags) {
    if (leaseMessages_ && callerHoldsLease()) {
        leaseMessages_->push_back({text, caption, flags});
        return FirstButton(flags);
    }
    return dialogs().message(text, caption, flags);
}

// ---- COM ports -------------------------------------------------------------------

void Link::EnumerateComPorts(const DiscoverFn& discover) {
    comPorts_.clear();
    if (!discover) return;
    for (const ComDevice& d : discover()) {
        // Numbers outside 1 to 16 are skipped, so an index into the list is not a COM number:
        // devices 3, 7 and 20 give two entries, COM3 at index 0 and COM7 at index 1.
        if (d.number < 1 || d.number > 16) continue;
        STRUCTComPort e;
        e.number = d.number;
        e.port = d.number;
        e.name = "COM" + std::to_string(d.number) + (d.usbAdapter ? "(USB)" : "");
        e.usbAdapter = d.usbAdapter;
        e.busy = d.busy;
        e.accessDenied = d.accessDenied;
        e.device = d.device;
        comPorts_.push_back(std::move(e));
    }
}

// Returns true for every valid index, even when the port could not be opened; that failure shows
// only in the port state and the messages. The old port is closed before usePortFor may replace
// it.
bool Link::SelectComPort(int index) {
    if (index < 0 || index >= static_cast<int>(comPorts_.size())) return false;
    closePort();
    const STRUCTComPort& e = comPorts_[static_cast<std::size_t>(index)];
    comIndex_ = index;
    device_ = e.device;
    usePortFor(device_);
    if (windows_.frame) windows_.frame->comIndexChanged(index);
    settings_.ComPort = index;
    if (e.accessDenied) {
        // Opening would only fail again with the general message; say what to do instead.
        report(AccessDeniedMessage(e.device), "Error", mb::Ok | mb::IconError);
    } else {
        ApplyBaudRate();
    }
    ResetReceiver();
    return true;
}

bool Link::OpenComPort(int index) {
    if (index < 0 || index >= static_cast<int>(comPorts_.size())) return false;
    closePort();
    const STRUCTComPort& e = comPorts_[static_cast<std::size_t>(index)];
    comIndex_ = index;
    device_ = e.device;
    usePortFor(device_);
    if (windows_.frame) windows_.frame->comIndexChanged(index);
    settings_.ComPort = index;
    if (e.accessDenied) {
        report(AccessDeniedMessage(e.device), "Error", mb::Ok | mb::IconError);
    } else if (!openPort()) {
        // showOpenFailure() says nothing in the Quiet state, so Failed is set first and the
        // failure is shown even for the first port opened.
        portState_ = PortState::Failed;
        showOpenFailure();
    }
    ResetReceiver();
    return true;
}

bool Link::cbComChange(int index) {
    if (!SelectComPort(index)) return false;
    SendLinkSetup();
    return true;
}

// The range is tested here as well as in SelectComPort, because only the menu path shows a message
// for a bad index.
bool Link::PortMenuClick(int index) {
    if (index < 0 || index >= static_cast<int>(comPorts_.size())) {
        report("The ComPort is not exist, Please note pelk", "Fatal Error", mb::Ok);
        return false;
    }
    return SelectComPort(index);
}

// ---- speed -----------------------------------------------------------------------

std::uint32_t Link::PcSpeed(int item) { return validItem(item) ? SpeedOfItem(item)->baud : 0; }

int Link::SpeedCode(int item) { return validItem(item) ? SpeedOfItem(item)->code : -1; }

void Link::showOpenFailure() {
    // Quiet keeps the message away, as at start-up before any open has succeeded or been marked
    // failed.
    if (portState_ != PortState::Failed && portState_ != PortState::Open) return;
    // A device no transport serves would fail every time: say why instead.
    if (TransportError(device_) != PortError::None)
        report(UnservedPortMessage(device_), "Error", mb::Ok | mb::IconError);
    else
        report(kOpenFailed, "Error", mb::Ok | mb::IconError);
}

// Fails without touching the port when another thread holds the lease. On failure the port state
// stays as it was, so the caller decides beforehand whether showOpenFailure() will speak.
bool Link::openPort() {
    if (!mayUsePort()) return false;
    if (port_->open(device_) != PortError::None) return false;
    portState_ = PortState::Open;
    probe_.reset();
    lastAnswer_.store(BoardAnswer::NotAsked, std::memory_order_relaxed);
    tellPort(PortEventKind::Opened);
    // Whatever the board sends now may begin in the middle of a packet.
    lostPlace();
    // Only a poll that a tick had stopped is started again. The flag is cleared before the frame
    // is told, so pollStopped() is already false inside that call.
    if (pollStopped_) {
        pollStopped_ = false;
        if (windows_.frame) windows_.frame->restartPollTimer();
    }
    return true;
}

// Opens the port twice: once at the old speed to write the new speed code to board register 2,
// then again at the new speed. An item without a speed entry becomes item 1.
void Link::ApplyBaudRate() {
    closePort();
    if (!validItem(baudItem_)) baudItem_ = 1;
    if (windows_.frame) windows_.frame->baudItemChanged(baudItem_);

    // The board learns the new speed at the old one.
    if (!openPort()) {
        showOpenFailure();
        // Leaving here keeps the port's speed and the saved setting as they were, since the board
        // has not been told of a change; baudItem_ already holds the new item.
        return;
    }
    WriteBoardRegister(2, static_cast<std::uint8_t>(SpeedOfItem(baudItem_)->code));
    settings_.BaudRate = baudItem_;
    // The wait stands between the register write and the close, giving the bytes time to go out
    // and the board time to act on them.
    clock().sleepMs(100);
    closePort();

    port_->setSpeed(SpeedOfItem(baudItem_)->baud);
    if (!openPort()) showOpenFailure();
}

// Moves only the PC side: no speed code is written to the board, unlike ApplyBaudRate().
void Link::ReopenAt115200() {
    closePort();
    baudItem_ = kDefaultSpeedItem;
    if (windows_.frame) windows_.frame->baudItemChanged(baudItem_);
    // Any state but Quiet lets showOpenFailure() report a failed open below.
    portState_ = PortState::Open;
    closePort();
    port_->setSpeed(SpeedOfItem(kDefaultSpeedItem)->baud);
    if (!openPort()) showOpenFailure();
}

bool Link::AutoSetBaudRate() {
    // The link's side of the steps: the port as the main window uses it, the speed
    // moves through the cbBaudRate item, and nothing stops the sequence early.
    class Steps final : public AutoSetSteps {
    public:
        explicit Steps(Link& link) : l_(link) {}
        void sendByte(std::uint8_t byte) override { l_.port_->writeByte(byte); }
        void writeRegister(std::uint8_t reg, std::uint8_t value) override {
            l_.WriteBoardRegister(reg, value);
        }
        int readRegister(std::uint8_t reg) override { return l_.ReadBoardRegister(reg); }
        bool pause(std::uint32_t ms) override {
            clock().sleepMs(ms);
            return true;
        }
        bool toDefaultSpeed() override {
            l_.portState_ = PortState::Failed;
            l_.ReopenAt115200();
            return true;
        }
        // ApplyBaudRate() writes the new code at the speed the port has now, so this step works
        // only while board and port still agree on a speed.
        bool toSpeed(int item) override {
            l_.baudItem_ = item;
            if (l_.windows_.frame) l_.windows_.frame->baudItemChanged(l_.baudItem_);
            l_.portState_ = PortState::Failed;
            l_.ApplyBaudRate();
            return true;
        }

    private:
        Link& l_;
    };
    Steps steps(*this);
    // The wanted item is handed over at the start, because the toDefaultSpeed step overwrites
    // baudItem_ with kDefaultSpeedItem.
    return RunAutoSet(baudItem_, steps);
}

void Link::cbBaudRateChange(int item) {
    baudItem_ = item;
    // Set before the open so that a failure is shown; a successful open turns it to Open.
    portState_ = PortState::Failed;
    ApplyBaudRate();
    ResetReceiver();
}

// A failed auto-set does not end the sequence: the rate is still applied, the receiver reset and
// the set-up pairs sent. The result tells of the auto-set alone, not of the steps after it.
bool Link::ResetLink() {
    clock().spinUs(1000);
    const bool ok = AutoSetBaudRate();
    if (!ok) report("Error: BaudRate AutoSet Fail!!!", "", mb::Ok);
    // Quiet reset (the Log window leaving transparent mode) keeps the open-failure message away.
    if (!quietReset_) portState_ = PortState::Failed;
    ApplyBaudRate();
    ResetReceiver();
    SendLinkSetup();
    return ok;
}

}  // namespace zep::link

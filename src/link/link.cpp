// Port list, port selection and the link speed.
#include "link/link.h"

#include "platform/clock.h"
#include "platform/dialogs.h"

namespace zep::link {

namespace {

constexpr const char* kOpenFailed = "Unable to open COM port, please check your port settings!";

struct SpeedRow {
    std::uint32_t pc;
    int code;
};
// cbBaudRate items 0..4: "57600", "115200", "115200 x 2", "115200 x 4", "115200 x 8".
constexpr SpeedRow kSpeeds[5] = {{57600, 4}, {115200, 0}, {230400, 1}, {460800, 2}, {921600, 3}};

bool validItem(int item) { return item >= 0 && item < 5; }

}  // namespace

Link::Link(SerialPort& port, Settings& settings, LinkWindows windows)
    : port_(port),
      settings_(settings),
      windows_(windows),
      poll_(kPollBufferSize),
      reply_(kReplyBufferSize),
      dump_(kDumpBufferSize) {}

void Link::setChipKind(int kind) {
    if (kind < ckZP6620 || kind > ckZP6640) return;
    chipKind_ = kind;
    framing_ = kind == ckZP6610 ? Framing::Word : Framing::Byte;
}

void Link::setPendingReply(int kind) {
    // A key answer is collected afresh for every key-reading session.
    if (kind == rkKeyRead && pendingReply_ != rkKeyRead) keyCount_ = 0;
    pendingReply_ = kind;
}

// ---- COM ports -------------------------------------------------------------------

void Link::EnumerateComPorts(const DiscoverFn& discover) {
    comPorts_.clear();
    if (!discover) return;
    for (const ComDevice& d : discover()) {
        if (d.number < 1 || d.number > 16) continue;
        _STRUCTComPort e;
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

bool Link::SelectComPort(int index) {
    if (index < 0 || index >= static_cast<int>(comPorts_.size())) return false;
    if (port_.isOpen()) port_.close();
    const _STRUCTComPort& e = comPorts_[static_cast<std::size_t>(index)];
    comIndex_ = index;
    device_ = e.device;
    if (windows_.frame) windows_.frame->comIndexChanged(index);
    settings_.ComPort = index;
    if (e.accessDenied) {
        // Opening would only fail again with the general message; say what to do instead.
        dialogs().message(AccessDeniedMessage(e.device), "Error", mb::Ok | mb::IconError);
    } else {
        ApplyBaudRate();
    }
    ResetReceiver();
    return true;
}

bool Link::cbComChange(int index) {
    if (!SelectComPort(index)) return false;
    SendLinkSetup();
    return true;
}

bool Link::PortMenuClick(int index) {
    if (index < 0 || index >= static_cast<int>(comPorts_.size())) {
        dialogs().message("The ComPort is not exist, Please note pelk", "Fatal Error", mb::Ok);
        return false;
    }
    return SelectComPort(index);
}

// ---- speed -----------------------------------------------------------------------

std::uint32_t Link::PcSpeed(int item) { return validItem(item) ? kSpeeds[item].pc : 0; }

int Link::SpeedCode(int item) { return validItem(item) ? kSpeeds[item].code : -1; }

void Link::showOpenFailure() {
    if (portState_ == psFailed || portState_ == psOpen)
        dialogs().message(kOpenFailed, "Error", mb::Ok | mb::IconError);
}

bool Link::openPort() {
    if (port_.open(device_) != PortError::None) return false;
    portState_ = psOpen;
    if (pollStopped_) {
        pollStopped_ = false;
        if (windows_.frame) windows_.frame->restartPollTimer();
    }
    return true;
}

void Link::ApplyBaudRate() {
    if (port_.isOpen()) port_.close();
    if (!validItem(baudItem_)) baudItem_ = 1;
    if (windows_.frame) windows_.frame->baudItemChanged(baudItem_);

    // The board learns the new speed at the old one.
    if (!openPort()) {
        showOpenFailure();
        return;
    }
    WriteBoardRegister(2, static_cast<std::uint8_t>(kSpeeds[baudItem_].code));
    settings_.BaudRate = baudItem_;
    clock().sleepMs(100);
    port_.close();

    port_.setSpeed(kSpeeds[baudItem_].pc);
    if (!openPort()) showOpenFailure();
}

void Link::ReopenAt115200() {
    if (port_.isOpen()) port_.close();
    baudItem_ = 1;
    if (windows_.frame) windows_.frame->baudItemChanged(baudItem_);
    portState_ = psOpen;
    port_.close();
    port_.setSpeed(115200);
    if (!openPort()) showOpenFailure();
}

bool Link::AutoSetBaudRate() {
    if (baudItem_ == 1) return true;
    const int remembered = baudItem_;
    port_.writeByte(0x00);
    clock().sleepMs(100);
    port_.writeByte(0x00);
    clock().sleepMs(100);

    // Probe at the current speed: register 0 reads 0, register 1 reads back what was written.
    bool passed = ReadBoardRegister(0) == 0;
    if (passed) {
        WriteBoardRegister(1, 3);
        passed = ReadBoardRegister(1) == 3;
    }
    if (passed) {
        WriteBoardRegister(1, 0);
        passed = ReadBoardRegister(1) == 0;
    }
    if (passed) return true;

    // The board is not at our speed: talk to it at its default and move both sides again.
    portState_ = psFailed;
    ReopenAt115200();
    // The probes reached the board as garbage and may have left half a register
    // pair in its receiver; a quiet line lets it drop that before the speed code.
    clock().sleepMs(200);
    baudItem_ = remembered;
    if (windows_.frame) windows_.frame->baudItemChanged(baudItem_);
    portState_ = psFailed;
    ApplyBaudRate();
    WriteBoardRegister(0, 0);
    WriteBoardRegister(1, 3);
    for (int i = 0; i < 3; ++i) {
        if (ReadBoardRegister(1) != 3) return false;
    }
    return true;
}

void Link::cbBaudRateChange(int item) {
    baudItem_ = item;
    portState_ = psFailed;
    ApplyBaudRate();
    ResetReceiver();
}

bool Link::ResetLink() {
    clock().spinUs(1000);
    const bool ok = AutoSetBaudRate();
    if (!ok) dialogs().message("Error: BaudRate AutoSet Fail!!!", "", mb::Ok);
    // Quiet reset (the Log window leaving transparent mode) keeps the open-failure message away.
    if (portState_ != psQuietReset) portState_ = psFailed;
    ApplyBaudRate();
    ResetReceiver();
    SendLinkSetup();
    return ok;
}

}  // namespace zep::link

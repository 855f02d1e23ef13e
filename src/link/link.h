// The serial link to the board's debug monitor (the main window's cCom side):
// COM port list and selection, speed switching and auto-set, the command
// carriage, the 50 ms poll and the packet receiver, the request builder and the
// reply handlers. The GUI, the command-line tool and the tests drive it alike.
//
// Single-threaded: everything runs on the thread that owns the link (the UI
// thread), except AutoSetBaudRate, which the flash worker calls from its own
// thread while the poll timer is stopped; the FrameHost calls and messages it makes
// then come from that thread, and the window must hand them to its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/settings.h"
#include "link/hosts.h"
#include "platform/comports.h"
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
constexpr std::size_t kReplyBufferSize = 2048;
constexpr std::size_t kDumpBufferSize = 10244;
// The reply buffer's length byte is 8-bit.
constexpr std::size_t kMaxReplyPayload = 255;

// What DispatchReply hands to the reply observer, for every finished packet.
struct ReplyEvent {
    int kind = rkNone;  // pendingReply the packet was dispatched for
    const std::uint8_t* payload = nullptr;
    std::size_t length = 0;   // payload bytes (at most 255)
    std::uint32_t value = 0;  // value in the order the handler uses
    std::string text;         // value text (print packets: the printed text)
};
using ReplyObserver = std::function<void(const ReplyEvent&)>;

class Link {
public:
    Link(SerialPort& port, Settings& settings, LinkWindows windows = {});
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    void setWindows(const LinkWindows& w) { windows_ = w; }
    LinkWindows& windows() { return windows_; }
    SerialPort& port() { return port_; }
    Settings& settings() { return settings_; }

    // ---- chip kind and framing ----
    // 1 ZP6620, 2 ZP6610, 3 ZP6630, 4 ZP6640; other values are ignored.
    void setChipKind(int kind);
    int chipKind() const { return chipKind_; }
    Framing framing() const { return framing_; }

    // ---- COM ports ----
    void EnumerateComPorts(const DiscoverFn& discover);
    const std::vector<_STRUCTComPort>& comPorts() const { return comPorts_; }
    int comIndex() const { return comIndex_; }
    // false (nothing changed) when index is not an entry.
    bool SelectComPort(int index);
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
    int portState() const { return portState_; }
    void setPortState(int s) { portState_ = s; }

    // ---- board registers and carriage ----
    void SendLinkSetup();
    bool WriteBoardRegister(std::uint8_t reg, std::uint8_t value);
    // Sends 0x80 | reg, waits waitMs, reads one byte that has already arrived; -1 when none.
    int ReadBoardRegister(std::uint8_t reg, std::uint32_t waitMs = 10);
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
    void ResetReceiver();
    int pendingReply() const { return pendingReply_; }
    void setPendingReply(int kind);
    int savedReply() const { return savedReply_; }

    // Finished packet as the handlers see it.
    const std::uint8_t* replyPayload() const { return reply_.data() + 1; }
    std::size_t replyLength() const { return reply_[0]; }
    const std::uint8_t* dumpBuffer() const { return dump_.data(); }
    std::uint32_t dumpCount() const { return dumpCount_; }

    // ---- command set ----
    void SendRegisterRequest(bool write, int code, std::uint32_t data, std::uint32_t address,
                             bool dotted = false, int selector = 0);
    // The Log window's transparent "Send". false (nothing sent) when the text holds more
    // than 32 tokens.
    bool SendHexText(const std::string& text);
    void SendStopLog();
    void SendResumeLog();
    void SendUpgradeRequest();
    void SendBitRead(std::uint8_t address);
    void SendBitWrite(std::uint8_t address, std::uint8_t value);

    // ---- replies ----
    void DispatchReply();
    void setReplyObserver(ReplyObserver observer) { observer_ = std::move(observer); }

private:
    void OnAccessReply();
    void OnRefreshReply();
    void OnScriptReply();
    void OnDumpWords();
    void OnTargetPrint();
    void notifyObserver(int kind, std::uint32_t value, std::string text);

    bool openPort();  // opens the selected device; state open (and poll resume) on success
    void showOpenFailure();
    void startPayload();
    void finishPacket();

    SerialPort& port_;
    Settings& settings_;
    LinkWindows windows_;
    ReplyObserver observer_;

    int chipKind_ = ckZP6610;
    Framing framing_ = Framing::Word;

    std::vector<_STRUCTComPort> comPorts_;
    int comIndex_ = -1;
    std::string device_;
    int baudItem_ = 1;
    int portState_ = psQuiet;
    bool pollStopped_ = false;

    // receiver
    int pendingReply_ = rkNone;
    int savedReply_ = rkNone;
    bool inPayload_ = false;
    std::uint8_t header_[4] = {};
    int headerCount_ = 0;
    int headerLength_ = 0;
    std::int32_t remaining_ = 0;
    int pad_ = 0;
    std::uint32_t announced_ = 0;  // payload length the header gave
    bool printIsText_ = false;
    std::uint8_t keyBytes_[3] = {};
    int keyCount_ = 0;
    std::vector<std::uint8_t> poll_;
    std::vector<std::uint8_t> reply_;
    std::vector<std::uint8_t> dump_;
    std::uint32_t dumpCount_ = 0;
};

}  // namespace zep::link

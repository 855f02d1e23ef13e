// TfFlash's USB downloads ("Usb --> Dram", "Usb --> Flash", "Usb --> ZP6670"): the
// Upgrade button's USB branch, the burn watchdog UsbWriteTimer and the USB
// completion handler. The download leaves the serial port and its poll alone.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>

#include "flash/flash_window.h"
#include "platform/dialogs.h"
#include "platform/usbpipes_libusb.h"

namespace zep::flash {

namespace {

// Values outside 0 to 65535 fall back: -1 and 70000 both give the default id.
std::uint16_t usbIdOr(int value, std::uint16_t fallback) {
    return value >= 0 && value <= 0xFFFF ? static_cast<std::uint16_t>(value) : fallback;
}

// The default covers UsbDram. The non-USB transports do not reach it from startUpgradeFor, which
// starts a download only for the three USB entries.
UsbMode modeOf(Transport t) {
    switch (t) {
        case Transport::UsbFlash:
            return UsbMode::Flash;
        case Transport::UsbZP6670:
            return UsbMode::ZP6670;
        default:
            return UsbMode::Dram;
    }
}

}  // namespace

UsbPipesFactory DefaultUsbPipes(const Settings& settings) {
    // The factory keeps a reference, so settings must outlive it. The ids are read at each call,
    // and a changed setting counts from the next download on.
    return [&settings] {
        return MakeUsbPipes(usbIdOr(settings.UsbVid, kDefaultUsbVid),
                            usbIdOr(settings.UsbPid, kDefaultUsbPid));
    };
}

// The press cancels a running download or starts a new one. The transport matters only for a
// start, so a cancel works whatever the group shows.
void TfFlash::startUsbUpgrade(Transport transport) {
    const std::string name = cbBinName->currentText().toStdString();
    if (upgradeRunning_) {
        if (dialogs().message("USB-Upgrade in Progress, Terminate?", "", mb::OkCancel) != id::Ok) return;
        // Only a request: usbRunner_ and usbPipes_ stay until usbJobEnded has joined the thread.
        // The pointer is empty if the download ended while the question was open.
        if (usbRunner_) usbRunner_->cancel();
        upgradeRunning_ = false;
        btnUpgrade->setText("Upgrade");
        btnBackup->setEnabled(true);
    } else if (name.empty()) {
        dialogs().message("Please assign the .BIN file name!", "", mb::Ok);
        return;
    } else if (jobActive()) {
        return;  // a cancelled download is still ending
    } else {
        // The device is opened before any control changes, so a failure leaves the window as it
        // was.
        std::unique_ptr<UsbPipes> pipes = usbPipesFactory_ ? usbPipesFactory_() : nullptr;
        if (!pipes) {
            dialogs().message("Failed to open USB device", "", mb::Ok | mb::IconError);
            return;
        }
        btnUpgrade->setText("Cancel");
        setSurroundings(false);
        cgProgress->setValue(0);
        lbStatus->clear();
        cgProgress->setToolTip(QString());
        rateFrom_.reset();
        btnBackup->setEnabled(false);

        UsbJobParams params;
        params.mode = modeOf(transport);
        params.fileName = name;
        params.flashLength = JobEndAddress(flashLen->text().toStdString());

        // The runner is built over *usbPipes_, so the pipes are stored first; usbJobEnded releases
        // the two in the opposite order.
        usbPipes_ = std::move(pipes);
        usbRunner_ = std::make_unique<UsbJobRunner>(*usbPipes_);
        const std::function<void()> post = openOutbox();
        const std::shared_ptr<Outbox> box = outbox_;
        UsbCallbacks cb;
        cb.logLine = [box, post](const std::string& line) {
            std::lock_guard<std::mutex> lock(box->mutex);
            box->lines.push_back(line);
            post();
        };
        // Unlike the RS232 worker's messages, which are always shown with mb::Ok, these bring
        // their own dialog flags.
        cb.box = [box, post](const WorkerMessage& m, unsigned flags) {
            std::lock_guard<std::mutex> lock(box->mutex);
            box->messages.emplace_back(m, flags);
            post();
        };
        cb.gauge = [box, post](int percent) {
            std::lock_guard<std::mutex> lock(box->mutex);
            box->gauge = percent;
            post();
        };
        cb.progress = [box, post](std::uint64_t done, std::uint64_t total) {
            std::lock_guard<std::mutex> lock(box->mutex);
            box->done = done;
            box->total = total;
            box->progressSet = true;
            post();
        };
        // The timer belongs to the window's thread, so the worker leaves a request in the box. A
        // time of 0 becomes 1, because 0 there means no change.
        cb.arm = [box, post](std::uint32_t ms) {
            std::lock_guard<std::mutex> lock(box->mutex);
            box->watchdog = ms > 0 ? ms : 1;
            post();
        };
        // Overwrites an arm not yet drained: arm(5000) and then disarm before a drain leave -1,
        // and the timer is just stopped.
        cb.disarm = [box, post] {
            std::lock_guard<std::mutex> lock(box->mutex);
            box->watchdog = -1;
            post();
        };
        cb.onDone = [box, post](const UsbResult&) {
            std::lock_guard<std::mutex> lock(box->mutex);
            box->finished = true;
            post();
        };
        // usbJob_ sends later presses of Upgrade back here and makes drainWorker finish with
        // usbJobEnded, not jobEnded.
        usbJob_ = true;
        stage_ = Stage::Job;
        upgradeRunning_ = true;
        (void)usbRunner_->start(params, std::move(cb));  // the runner is new: it starts
    }
    RecentNames items = recentNames();
    PromoteRecent(items, name);
    const QSignalBlocker block(cbBinName);
    for (int i = 0; i < 4; ++i)
        cbBinName->setItemText(i, QString::fromStdString(items[static_cast<std::size_t>(i)]));
    cbBinName->setEditText(QString::fromStdString(name));
}

// Runs when an armed burn time has passed without a disarm reaching the window.
void TfFlash::UsbWriteTimerTimer() {
    // A disarm or the end may be waiting in the outbox: the burn was taken in time.
    drainWorker();
    // Inactive means the drain has just stopped it. UsbWriteTimer has to be a repeating timer for
    // this test, since a single-shot QTimer is already inactive in its own timeout.
    if (!UsbWriteTimer->isActive()) return;
    // Stopped before the dialog, or it would fire again while the message is open.
    UsbWriteTimer->stop();
    if (!usbRunner_) return;
    dialogs().message("Fail to Write flash", "Error", mb::Ok | mb::IconError);
    usbRunner_->cancel();
    // The button offers Upgrade again, but the stage stays Job until the worker's end arrives; a
    // press before that starts nothing.
    upgradeRunning_ = false;
    btnUpgrade->setText("Upgrade");
    btnBackup->setEnabled(true);
}

void TfFlash::usbJobEnded() {
    UsbWriteTimer->stop();
    // The thread must be over before its runner is destroyed, and the runner must be gone before
    // the pipes it works on.
    if (usbRunner_) usbRunner_->join();
    usbRunner_.reset();
    usbPipes_.reset();
    usbJob_ = false;
    upgradeRunning_ = false;
    btnUpgrade->setText("Upgrade");
    btnUpgrade->setEnabled(true);
    btnBackup->setEnabled(true);
    stage_ = Stage::Idle;
    outbox_.reset();
    setSurroundings(true);
    cgProgress->setValue(100);
}

}  // namespace zep::flash

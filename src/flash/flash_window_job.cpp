// TfFlash's jobs: Backup and Upgrade, the board's hand-over to its loader, the
// worker's output taken to the window, and the completion handler.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <optional>

#include "flash/flash_window.h"
#include "flash/flashrw.h"
#include "flash/jobs.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/qt/radiogroup.h"

namespace zep::flash {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }
std::string ss(const QString& s) { return s.toStdString(); }

// Rounds to the nearest second and leaves hours in the minutes: 125.4 gives "2:05" and 3725 gives
// "62:05".
std::string durationText(double seconds) {
    const long s = static_cast<long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

}  // namespace

// ---- Backup and Upgrade ----------------------------------------------------------

void TfFlash::btnBackupClick() {
    // A backup starts only from the RS232 entry. On another one the group is switched back and the
    // press ends there, so the user has to press Backup again.
    if (usbcfg->itemIndex() != static_cast<int>(Transport::Rs232)) {
        usbcfg->setItemIndex(0);
        usbcfgClick(0);
        dialogs().message("Please select RS232/VGA mode to backup flash", "Error", mb::Ok | mb::IconError);
        return;
    }
    // While the backup runs this button is its Cancel. The cancel only asks the worker to stop:
    // the captions change at once, but the job is over only when its end has come through
    // drainWorker to finishJob.
    if (backupRunning_) {
        if (dialogs().message("Backup in Progress, Terminate?", "", mb::OkCancel) != id::Ok) return;
        runner_.cancel();
        backupRunning_ = false;
        btnBackup->setText("Backup");
        btnUpgrade->setEnabled(true);
        return;
    }
    if (jobActive()) return;  // a cancelled job is still ending
    if (eBakName->text().isEmpty()) {
        dialogs().message("Please assign the backup file name!", "", mb::Ok);
        return;
    }
    btnBackup->setText("Cancel");
    btnUpgrade->setEnabled(false);
    beginJob(FlashJobKind::Backup);
    CompleteLoaderEntry(link_, link_.chipKind(), FlashJobKind::Backup);
    // Set before startWorker, which calls finishJob when the runner refuses to start. Set
    // afterwards, the flag would stay true with no job behind it.
    backupRunning_ = true;
    startWorker(FlashJobKind::Backup);
}

void TfFlash::btnUpgradeClick() {
    const int index = usbcfg->itemIndex();
    // An index that is no transport, such as -1 for no selection, is treated as RS232.
    const Transport transport = IsTransport(index) ? static_cast<Transport>(index) : Transport::Rs232;
    startUpgradeFor(transport);
}

void TfFlash::startUpgradeFor(Transport transport) {
    // While a job runs the button is that job's Cancel, whatever the group shows.
    if (jobActive()) {
        // usbJob_ tells which runner owns the job. The transport now shown in the group may differ
        // from the one the job was started with.
        if (usbJob_)
            startUsbUpgrade(transport);
        else
            startRs232Upgrade(false);
        return;
    }
    switch (transport) {
        case Transport::Rs232:
            startRs232Upgrade(false);
            return;
        case Transport::UsbDram:
        case Transport::UsbFlash:
        case Transport::UsbZP6670:
            startUsbUpgrade(transport);
            return;
        case Transport::Flashless:
            notAvailable(transport);
            return;
    }
}

void TfFlash::notAvailable(Transport transport) {
    log(std::string("LOG: ") + TransportCaption(transport) +
        ": this build cannot run the flashless upgrade yet; nothing was started.");
}

// One button handler for two actions: it cancels when upgradeRunning_ is set, and otherwise checks
// the name and the image and starts. All paths except the two early returns go on to the recent
// names at the end.
void TfFlash::startRs232Upgrade(bool flashless) {
    const std::string name = ss(cbBinName->currentText());
    if (upgradeRunning_) {
        if (dialogs().message("Upgrade in Progress, Terminate?", "", mb::OkCancel) != id::Ok) return;
        // The job may be in either of two phases, the loader wait on waiter_ or the transfer in
        // runner_, so both are told to stop.
        waitCancel_.store(true);
        runner_.cancel();
        upgradeRunning_ = false;
        btnUpgrade->setText("Upgrade");
        btnBackup->setEnabled(true);
    } else if (jobActive()) {
        return;  // a cancelled job is still ending
    } else if (name.empty()) {
        dialogs().message("Please assign the .BIN file name!", "", mb::Ok);
    } else {
        // An image that cannot be one is refused before the board is handed to its
        // loader, which would leave it there.
        int error = 0;
        // A name that UpgradeKindOf takes for another kind of job has no image to check; its empty
        // problem lets it pass.
        const std::string problem =
            UpgradeKindOf(name) == FlashJobKind::Upgrade ? ImageFileProblem(name, error) : std::string();
        if (!problem.empty()) {
            log(std::string("ERR: ") + FlashErrorText(error) + " (" + problem + ")");
        } else {
            const link::ChipKind family = link_.chipKind();
            // Stays 0 when no loader start-up has to be waited for; the job then goes on directly,
            // without the waiter thread.
            std::uint32_t wait = 0;
            if (!flashless) {
                if (cbVGA->isChecked()) {
                    // The switch code has to leave before RequestLoader sends its request over the
                    // same link.
                    link_.LogTraffic(link::Direction::Sent, kVgaPortSwitchCode.data(),
                                     kVgaPortSwitchCode.size());
                    (void)link_.SendRawPaced(kVgaPortSwitchCode.data(), kVgaPortSwitchCode.size());
                }
                wait = RequestLoader(link_, family, FlashJobKind::Upgrade);
            } else {
                cbCppmKey->setChecked(false);
                cppm_.autoNumbering = false;
            }
            btnUpgrade->setText("Cancel");
            btnBackup->setEnabled(false);
            // The flags and captions are set before afterLoaderWait can run. That call may end the
            // job at once through finishJob, and setting them later would undo its clean-up.
            upgradeRunning_ = true;
            beginJob(FlashJobKind::Upgrade);
            if (wait > 0) {
                // The loader starts up meanwhile; the window keeps painting and the
                // button is already the job's Cancel.
                QPointer<TfFlash> self(this);
                // waiter_ must not be joinable here, because assigning to a joinable std::thread
                // terminates the program. afterLoaderWait joins it for each wait that ends.
                waiter_ = std::thread([this, self, wait] {
                    (void)WaitForLoader(wait, &waitCancel_);
                    // Widgets, stage_ and the join belong to the window's thread, so the waiter
                    // only queues the call. A cancelled wait comes this way too; afterLoaderWait
                    // tells the two apart by waitCancel_.
                    QMetaObject::invokeMethod(
                        this,
                        [self] {
                            if (self) self->afterLoaderWait();
                        },
                        Qt::QueuedConnection);
                });
            } else {
                afterLoaderWait();
            }
        }
    }
    // The name is promoted on a cancel as well as on a start, with the text read on entry.
    RecentNames items = recentNames();
    PromoteRecent(items, name);
    {
        // Without the blocker, rewriting the rows would fire the combo box's change signals.
        const QSignalBlocker block(cbBinName);
        for (int i = 0; i < 4; ++i) cbBinName->setItemText(i, qs(items[static_cast<std::size_t>(i)]));
        // Comes after the rows, since changing the text of the current row also rewrites the edit
        // field.
        cbBinName->setEditText(qs(name));
    }
}

// Common start of Backup and the RS232 upgrade; finishJob is its counterpart and has to follow on
// every way out, or the poll and the surrounding controls stay off.
void TfFlash::beginJob(FlashJobKind kind) {
    jobKind_ = kind;
    stage_ = Stage::Entering;
    waitCancel_.store(false);  // a cancel of the job before is no cancel of this one
    // The poll stops before the board is handed over: nothing reads the loader's bytes.
    if (hooks_.poll) hooks_.poll(false);
    setSurroundings(false);
}

void TfFlash::afterLoaderWait() {
    // Only a job still entering the loader goes on from here; in any other stage the call does
    // nothing.
    if (stage_ != Stage::Entering) return;
    // Queuing this call is the waiter's last act, so the join is short. Without a wait there is no
    // thread to join.
    if (waiter_.joinable()) waiter_.join();
    // A cancel during the wait has reset only the button and the flag. No worker was started, so
    // no onDone will come, and finishJob has to be called here.
    if (waitCancel_.load()) {
        log(std::string("ERR: ") + FlashErrorText(13));
        finishJob();
        return;
    }
    CompleteLoaderEntry(link_, link_.chipKind(), FlashJobKind::Upgrade);
    startWorker(FlashJobKind::Upgrade);
}

void TfFlash::startWorker(FlashJobKind kind) {
    std::uint32_t key = 0;
    // A key is taken only when a real image is written, so backups and the special names use up no
    // number.
    if (kind == FlashJobKind::Upgrade &&
        UpgradeKindOf(ss(cbBinName->currentText())) == FlashJobKind::Upgrade) {
        key = cppm_.nextKey(cbCppmKey->isChecked(), ss(edCppmKey->text()));
        if (cppm_.autoNumbering && cbCppmKey->isChecked()) {
            // The field shows one less than autoNext after nextKey: with autoNext at 42 it reads
            // 41.
            edCppmKey->setText(QString::number(cppm_.autoNext - 1));
            edCppmKey->setStyleSheet("color: red;");
        }
    }
    // The form is read here on the window's thread, after the key is known; the worker gets the
    // finished parameters and touches no widget.
    const FlashJobParams params = BuildJobParams(formState(), kind, key);
    cgProgress->setValue(0);
    lbStatus->clear();
    cgProgress->setToolTip(QString());
    rateFrom_.reset();
    stage_ = Stage::Job;

    // Each job gets a box of its own. The callbacks share its ownership, so it outlives the reset
    // of outbox_, and a late callback cannot write into the next job's box.
    const std::function<void()> post = openOutbox();
    const std::shared_ptr<Outbox> box = outbox_;
    FlashCallbacks cb;
    // The lock is held through post(), which reads and sets box->posted.
    cb.logLine = [box, post](const std::string& line) {
        std::lock_guard<std::mutex> lock(box->mutex);
        box->lines.push_back(line);
        post();
    };
    cb.message = [box, post](const WorkerMessage& m) {
        std::lock_guard<std::mutex> lock(box->mutex);
        box->messages.emplace_back(m, mb::Ok);
        post();
    };
    // Lines and messages queue up, but gauge, title and progress keep only the latest value: 10,
    // 11 and 12 before a drain show as 12.
    cb.gauge = [box, post](int percent) {
        std::lock_guard<std::mutex> lock(box->mutex);
        box->gauge = percent;
        post();
    };
    cb.title = [box, post](const std::string& title) {
        std::lock_guard<std::mutex> lock(box->mutex);
        box->title = title;
        box->titleSet = true;
        post();
    };
    cb.progress = [box, post](std::uint64_t done, std::uint64_t total) {
        std::lock_guard<std::mutex> lock(box->mutex);
        box->done = done;
        box->total = total;
        box->progressSet = true;
        post();
    };
    // The end travels in the same box as the output, so it cannot overtake lines written before
    // it.
    cb.onDone = [box, post](const FlashResult& r) {
        std::lock_guard<std::mutex> lock(box->mutex);
        box->result = r;
        box->finished = true;
        post();
    };
    // A refused start produces no onDone, so the window is brought back here.
    if (!runner_.start(params, std::move(cb))) {
        log(std::string("ERR: ") + FlashErrorText(0));
        finishJob();
    }
}

std::function<void()> TfFlash::openOutbox() {
    auto box = std::make_shared<Outbox>();
    outbox_ = box;
    QPointer<TfFlash> self(this);
    // Called on the worker's thread: the values wait in the box, and one queued call
    // at a time takes them to this window's thread. The worker never waits for it.
    // The caller holds the box's mutex.
    return [this, self, box] {
        // A queued drain will also take the values just added. A fast worker therefore fills the
        // box rather than the event queue.
        if (box->posted) return;
        box->posted = true;
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self) self->drainWorker();
            },
            Qt::QueuedConnection);
    };
}

void TfFlash::drainWorker() {
    // The local pointer keeps the box alive when the job's end resets outbox_ below. A drain that
    // arrives after the end finds no box and returns.
    const std::shared_ptr<Outbox> box = outbox_;
    if (!box) return;
    std::vector<std::string> lines;
    std::vector<std::pair<WorkerMessage, unsigned>> messages;
    int gauge = -1;
    std::int64_t watchdog = 0;
    std::optional<std::string> title;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> progress;
    bool finished = false;
    FlashResult result;
    {
        std::lock_guard<std::mutex> lock(box->mutex);
        lines.swap(box->lines);
        messages.swap(box->messages);
        // The swap takes the value and leaves the "nothing new" mark in the box: -1 for the gauge,
        // 0 for the watchdog.
        std::swap(gauge, box->gauge);
        std::swap(watchdog, box->watchdog);
        if (box->titleSet) title = box->title;
        box->titleSet = false;
        if (box->progressSet) progress = std::make_pair(box->done, box->total);
        box->progressSet = false;
        finished = box->finished;
        box->finished = false;
        result = box->result;
        // Cleared under the same lock as the take. A value written after it queues a new drain, so
        // none is left lying in the box.
        box->posted = false;
    }
    // From here the lock is released: widget updates and dialogs can take long, and the worker
    // must be able to write meanwhile.
    appendLines(lines);
    if (gauge >= 0) cgProgress->setValue(std::clamp(gauge, 0, 100));
    if (title) setAppTitle(*title);
    if (progress) showProgress(progress->first, progress->second);
    if (watchdog > 0)
        UsbWriteTimer->start(static_cast<int>(watchdog));
    else if (watchdog < 0)
        UsbWriteTimer->stop();
    for (const auto& [m, flags] : messages) dialogs().message(m.text, m.caption, flags);
    // The end is handled last, after the final lines and messages are shown. Since the flag was
    // cleared in the take, one drain alone acts on it.
    if (!finished) return;
    if (usbJob_)
        usbJobEnded();
    else
        jobEnded(result);
}

void TfFlash::showProgress(std::uint64_t done, std::uint64_t total) {
    // The rate of the data alone: from the first figure of the transfer, not from the
    // start of the job (identification and erase move none of its bytes).
    const std::uint64_t now = clock().nowMs();
    // A figure below the base means that counting began again, so the base moves with it; the
    // unsigned difference below would otherwise wrap.
    if (!rateFrom_ || done < rateFrom_->second) rateFrom_ = std::make_pair(now, done);
    // With a base of 0 bytes at 1000 ms, 20480 of 102400 bytes at 3000 ms make 10240 bytes/s:
    // "10.0 KiB/s, 0:08 left". The first figure has no elapsed time and shows a rate of 0.
    const double seconds = static_cast<double>(now - rateFrom_->first) / 1000.0;
    const double rate = seconds > 0 ? static_cast<double>(done - rateFrom_->second) / seconds : 0;
    char text[160];
    std::snprintf(text, sizeof text, "%llu of %llu bytes, %.1f KiB/s", static_cast<unsigned long long>(done),
                  static_cast<unsigned long long>(total), rate / 1024.0);
    std::string line = text;
    // Guards the division by the rate and the unsigned subtraction, which would wrap if done
    // passed total.
    if (rate > 0 && total >= done)
        line += ", " + durationText(static_cast<double>(total - done) / rate) + " left";
    lbStatus->setText(qs(line));
    cgProgress->setToolTip(qs(line));
}

void TfFlash::jobEnded(const FlashResult& result) {
    // onDone is called from the worker's own thread, so the thread may still be finishing. It is
    // joined before its lease messages are read.
    runner_.join();
    for (const link::LinkMessage& m : runner_.takeLeaseMessages())
        dialogs().message(m.text, m.caption, m.flags);
    const bool backup = jobKind_ == FlashJobKind::Backup;
    // The window is idle again, with the port's poll back, before the compare is offered.
    finishJob();
    if (backup && result.ok()) offerCompare();
}

// The completion handler.
void TfFlash::finishJob() {
    backupRunning_ = false;
    btnBackup->setText("Backup");
    btnBackup->setEnabled(true);
    upgradeRunning_ = false;
    btnUpgrade->setText("Upgrade");
    btnUpgrade->setEnabled(true);
    stage_ = Stage::Idle;
    // A drain still queued for this job now finds no box and does nothing.
    outbox_.reset();
    setSurroundings(true);
    // The port's reads carry their own time-outs; nothing is left set after a
    // bridge job. The poll comes back with the port.
    if (hooks_.poll) hooks_.poll(true);
    if (hooks_.reset) hooks_.reset();
}

}  // namespace zep::flash

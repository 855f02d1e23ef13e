// TfFlash, the Flash Upgrade window: the image and backup names, the transfer
// options and the custom range, Upgrade and Backup over the flash job runner (one
// job at a time, on its worker's thread), their log and gauge, the terminate
// questions, and the two file tools Compare and Check Sum. The rules that need no
// window are in flash_form.h; the worker's output reaches the window through a
// queue that never blocks the worker, so a busy window, a cancel or a close cannot
// hold it up.
#pragma once

#include <QWidget>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/flash_host.h"
#include "common/settings.h"
#include "flash/chipdb.h"
#include "flash/flash_form.h"
#include "flash/flash_runner.h"
#include "flash/usb_runner.h"
#include "link/link.h"
#include "platform/usbpipes.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTimer;
class QToolButton;
namespace zep {
class TRadioGroup;
}  // namespace zep

namespace zep::flash {

// What the window reaches outside itself; each may be empty.
struct FlashWindowHooks {
    // The Log window, the main tool bar and the "Port", "Baud Rate" and "Window" menus.
    std::function<void(bool enabled)> surroundings;
    // cbCom and cbBaudRate (the USB items disable them).
    std::function<void(bool enabled)> comSelectors;
    // Stops (false) or restarts (true) the main poll.
    std::function<void(bool running)> poll;
    // The main window's Reset.
    std::function<void()> reset;
};

// The USB loader's pipes for one download; null when there are none to be had.
using UsbPipesFactory = std::function<std::unique_ptr<UsbPipes>()>;
// The program's: the libusb device with the settings' UsbVid and UsbPid (the
// loader's defaults for ids out of range), read at each download.
[[nodiscard]] UsbPipesFactory DefaultUsbPipes(const Settings& settings);

class TfFlash : public QWidget, public app::FlashUpgradeHost {
    Q_OBJECT
public:
    // engineering: all four border icons and the CPPM controls; cppmShown: the
    // CPPM controls only (the two other hidden-mode words).
    TfFlash(link::Link& link, Settings& settings, ChipDatabase chips, bool engineering, bool cppmShown,
            QWidget* parent = nullptr);
    ~TfFlash() override;

    void setHooks(FlashWindowHooks hooks) { hooks_ = std::move(hooks); }
    // Where each USB download gets its pipes (DefaultUsbPipes unless set).
    void setUsbPipesFactory(UsbPipesFactory factory) { usbPipesFactory_ = std::move(factory); }
    // The family profile's part: Compare shown, "USB Config" enabled, "Use VGA Port"
    // enabled (unticked when not); item 0 of "USB Config" is selected.
    void applyProfile(bool compareShown, bool usbcfgEnabled, bool vgaEnabled);

    // ---- app::FlashUpgradeHost ----
    bool bridgeBoxEnabled() const override;
    void setBridgeBoxEnabled(bool enabled) override;
    void setBridgeBoxTicked(bool ticked) override;
    int usbConfigItem() const override;
    void setUsbConfigItem(int item) override;
    void setHighSpeed(bool on) override;
    void setLengthText(const std::string& text) override;
    void setLengthEnabled(bool enabled) override;
    void refreshRange() override;
    bool workerRunning() const override;
    std::optional<bool> terminateForClose(bool ask) override;

    // ---- Handlers ----
    void btnUpgradeClick();
    void btnBackupClick();
    void btnBrowseClick();
    void btnBrowseBakClick();
    void btnCompareClick();
    void btnCheckSumClick();
    void btnSaveLogClick();
    void clearBtnClick();
    void usbcfgClick(int index);
    void cbVerifyClick();
    void cbHighSpeedClick();
    void cbConvertorClick();
    void cbBinNameSelect(int index);
    void flashSAChange();
    void udCppmKeyClick(bool up);
    void UsbWriteTimerTimer();

    // The end address recomputed from the size of the file in eBinName.
    void RecomputeEnd();
    // Writes an address edit as 6 hexadecimal digits (also while it is disabled).
    void setStartText(std::uint32_t value);

    // ---- State ----
    bool backupRunning() const { return backupRunning_; }
    bool upgradeRunning() const { return upgradeRunning_; }
    // A job (or the board's hand-over before it) is under way, cancelled or not.
    bool jobActive() const { return stage_ != Stage::Idle; }
    const CppmNumbering& cppm() const { return cppm_; }
    int gaugeValue() const;
    RecentNames recentNames() const;
    // The application title the window last set ("  42 %", "Zeptool").
    const std::string& appTitle() const { return appTitle_; }
    // The log memo's lines.
    std::vector<std::string> logLines() const;

    // ---- Controls, by the form's names ----
    QComboBox* cbBinName = nullptr;
    QLineEdit* eBinName = nullptr;
    QPushButton* btnBrowse = nullptr;
    QLineEdit* eBakName = nullptr;
    QPushButton* btnBrowseBak = nullptr;
    QPushButton* btnUpgrade = nullptr;
    QPushButton* btnBackup = nullptr;
    QPushButton* btnCompare = nullptr;
    QPushButton* btnCheckSum = nullptr;
    QPushButton* btnSaveLog = nullptr;
    QPlainTextEdit* meFLog = nullptr;
    QProgressBar* cgProgress = nullptr;
    QToolButton* clearBtn = nullptr;
    TRadioGroup* usbcfg = nullptr;
    QCheckBox* cbVerify = nullptr;
    QCheckBox* cbVGA = nullptr;
    QCheckBox* cbHighSpeed = nullptr;
    QCheckBox* cbShakeHand = nullptr;
    QCheckBox* cbConvertor = nullptr;
    QCheckBox* cbDirect = nullptr;
    QLineEdit* flashSA = nullptr;
    QLineEdit* flashLen = nullptr;
    QCheckBox* cbCppmKey = nullptr;
    QLineEdit* edCppmKey = nullptr;
    QToolButton* udCppmKeyUp = nullptr;
    QToolButton* udCppmKeyDown = nullptr;
    QLabel* lbStatus = nullptr;
    QTimer* UsbWriteTimer = nullptr;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Idle; the board being handed to its loader (the upgrade request's wait); a
    // job on the worker's thread.
    enum class Stage { Idle, Entering, Job };

    void build();
    void log(const std::string& line);
    void appendLines(const std::vector<std::string>& lines);
    void setSurroundings(bool enabled);
    void reenableAddressEdits();
    FlashFormState formState() const;
    // The Upgrade button's work for the selected transport: the one place where a
    // transport is told apart.
    void startUpgradeFor(Transport transport);
    void startRs232Upgrade(bool flashless);
    void startUsbUpgrade(Transport transport);
    // The transport this build has no engine for yet: the log line, nothing started.
    void notAvailable(Transport transport);
    void beginJob(FlashJobKind kind);
    void afterLoaderWait();
    void startWorker(FlashJobKind kind);
    void drainWorker();
    void jobEnded(const FlashResult& result);
    void finishJob();
    // The USB completion handler.
    void usbJobEnded();
    void showProgress(std::uint64_t done, std::uint64_t total);
    void setAppTitle(const std::string& title);
    void setImageName(const std::string& name);
    void offerCompare();

    link::Link& link_;
    Settings& settings_;
    ChipDatabase chips_;
    FlashJobRunner runner_;
    FlashWindowHooks hooks_;
    CppmNumbering cppm_;
    bool backupRunning_ = false;
    bool upgradeRunning_ = false;
    Stage stage_ = Stage::Idle;
    FlashJobKind jobKind_ = FlashJobKind::Upgrade;
    // The job under way is a USB download.
    bool usbJob_ = false;
    bool usbcfgEnabled_ = true;
    std::string appTitle_ = "Zeptool";

    // The board's hand-over wait, on a thread of its own so that the window paints.
    std::thread waiter_;
    std::atomic<bool> waitCancel_{false};

    // What the worker hands over, taken by the window's thread in drainWorker().
    struct Outbox {
        std::mutex mutex;
        std::vector<std::string> lines;
        std::vector<std::pair<WorkerMessage, unsigned>> messages;  // with their mb:: flags
        int gauge = -1;
        // The USB burn watchdog as last asked: 0 no change, > 0 armed for that many
        // ms, < 0 disarmed.
        std::int64_t watchdog = 0;
        std::string title;
        bool titleSet = false;
        std::uint64_t done = 0, total = 0;
        bool progressSet = false;
        bool finished = false;
        FlashResult result;
        bool posted = false;
    };
    // A fresh outbox_ for a job, and the call by which the worker has the window take
    // what it holds (that call never waits).
    std::function<void()> openOutbox();
    std::shared_ptr<Outbox> outbox_;
    // The clock's time and the bytes done at the first progress figure of the job.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> rateFrom_;

    // A USB download's pipes and runner, for its length (the runner goes first).
    UsbPipesFactory usbPipesFactory_;
    std::unique_ptr<UsbPipes> usbPipes_;
    std::unique_ptr<UsbJobRunner> usbRunner_;
};

}  // namespace zep::flash

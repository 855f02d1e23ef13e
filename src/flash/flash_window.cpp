#include "flash/flash_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <optional>

#include <sys/stat.h>

#include "common/zepbase.h"
#include "flash/flashrw.h"
#include "flash/jobs.h"
#include "flash/loader_family.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/qt/radiogroup.h"

namespace zep::flash {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }
std::string ss(const QString& s) { return s.toStdString(); }

constexpr const char* kOpenFilter = "Bin files (*bin)|*.bin|axf files (*.*)|*.axf|All files (*.*)|*.*";
constexpr const char* kSaveFilter = "Bin files (*.bin)|*.bin|All  files (*.*)|*.*";
constexpr const char* kLogFilter = "Text files (*.txt)|*.txt|All files (*.*)|*.*";
// The folders the file dialogs start in, one per kind of file.
constexpr const char* kImageFolder = "Image";
constexpr const char* kBackupFolder = "Backup";
constexpr const char* kLogFolder = "FlashLog";

constexpr const char* kTransportCaptions[kTransportCount] = {"RS-232", "Usb --> Dram", "Usb --> Flash",
                                                             "Usb --> ZP6670", "ZP6660 flashless"};

QCheckBox* makeBox(QWidget* parent, const char* name, const char* caption, bool checked) {
    auto* b = new QCheckBox(caption, parent);
    b->setObjectName(name);
    b->setChecked(checked);
    return b;
}

QLineEdit* makeAddressEdit(QWidget* parent, const char* name, const char* text) {
    auto* e = new QLineEdit(text, parent);
    e->setObjectName(name);
    e->setMaxLength(6);
    e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9A-Fa-f]{0,6}"), e));
    e->setFixedWidth(70);
    return e;
}

bool isRegularFile(const std::string& name) {
    struct stat st {};
    return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string durationText(double seconds) {
    const long s = static_cast<long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

// Double-clicking the memo clears it.
class DoubleClickClears final : public QObject {
public:
    DoubleClickClears(QPlainTextEdit* memo) : QObject(memo), memo_(memo) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonDblClick) {
            memo_->clear();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPlainTextEdit* memo_;
};

}  // namespace

TfFlash::TfFlash(link::Link& link, Settings& settings, ChipDatabase chips, bool engineering, bool cppmShown,
                 QWidget* parent)
    : QWidget(parent), link_(link), settings_(settings), chips_(std::move(chips)), runner_(link_, chips_) {
    setObjectName("fFlash");
    setWindowTitle("Flash Upgrade");
    setAcceptDrops(true);
    build();
    const bool cppm = engineering || cppmShown;
    for (QWidget* w : std::initializer_list<QWidget*>{cbCppmKey, edCppmKey, udCppmKeyUp, udCppmKeyDown}) {
        w->setVisible(cppm);
        w->setEnabled(cppm);
    }
    UsbWriteTimer = new QTimer(this);
    UsbWriteTimer->setObjectName("UsbWriteTimer");
    UsbWriteTimer->setInterval(5000);
    connect(UsbWriteTimer, &QTimer::timeout, this, &TfFlash::UsbWriteTimerTimer);
}

TfFlash::~TfFlash() {
    // The worker and the waiter end before anything they report to goes.
    waitCancel_.store(true);
    if (waiter_.joinable()) waiter_.join();
    runner_.cancel();
    runner_.join();
}

void TfFlash::build() {
    auto* files = new QGridLayout();
    files->addWidget(new QLabel("Load Bin file:"), 0, 0);
    cbBinName = new QComboBox(this);
    cbBinName->setObjectName("cbBinName");
    cbBinName->setEditable(true);
    cbBinName->setInsertPolicy(QComboBox::NoInsert);
    for (int i = 0; i < 4; ++i) cbBinName->addItem(QString());
    cbBinName->setCurrentIndex(-1);
    cbBinName->setEditText(QString());
    cbBinName->setMinimumWidth(150);
    cbBinName->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    files->addWidget(cbBinName, 0, 1);
    btnBrowse = new QPushButton("Browse", this);
    btnBrowse->setObjectName("btnBrowse");
    files->addWidget(btnBrowse, 0, 2);
    eBinName = new QLineEdit(this);
    eBinName->setObjectName("eBinName");
    eBinName->setVisible(false);
    eBinName->setEnabled(false);
    files->addWidget(new QLabel("Backup file:"), 1, 0);
    eBakName = new QLineEdit("backup.bin", this);
    eBakName->setObjectName("eBakName");
    files->addWidget(eBakName, 1, 1);
    btnBrowseBak = new QPushButton("Browse", this);
    btnBrowseBak->setObjectName("btnBrowseBak");
    files->addWidget(btnBrowseBak, 1, 2);

    auto* buttons = new QHBoxLayout();
    btnUpgrade = new QPushButton("Upgrade", this);
    btnUpgrade->setObjectName("btnUpgrade");
    btnUpgrade->setDefault(true);
    btnUpgrade->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
    btnBackup = new QPushButton("Backup", this);
    btnBackup->setObjectName("btnBackup");
    btnBackup->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    btnCompare = new QPushButton("Compare", this);
    btnCompare->setObjectName("btnCompare");
    btnCheckSum = new QPushButton("Check Sum", this);
    btnCheckSum->setObjectName("btnCheckSum");
    btnSaveLog = new QPushButton("Save Log", this);
    btnSaveLog->setObjectName("btnSaveLog");
    for (QPushButton* b : {btnUpgrade, btnBackup, btnCompare, btnCheckSum, btnSaveLog}) buttons->addWidget(b);
    buttons->addStretch(1);

    usbcfg = new TRadioGroup("USB Config", this);
    usbcfg->setObjectName("usbcfg");
    usbcfg->setColumns(2);
    usbcfg->setFitCaptions(true);
    QStringList items;
    for (const char* c : kTransportCaptions) items << c;
    usbcfg->setItems(items);
    usbcfg->setItemIndex(0);
    usbcfg->setGroupWidth(250);

    cbVerify = makeBox(this, "cbVerify", " Verify", true);
    cbVGA = makeBox(this, "cbVGA", "Use VGA Port", false);
    cbHighSpeed = makeBox(this, "cbHighSpeed", "High Speed", false);
    cbShakeHand = makeBox(this, "cbShakeHand", "ShakeHand", false);
    cbConvertor = makeBox(this, "cbConvertor", "USB to UART Bridge Controller", false);
    cbConvertor->setEnabled(false);
    cbDirect = makeBox(this, "cbDirect", "Direct Control", false);
    auto* boxes = new QGridLayout();
    boxes->addWidget(cbVerify, 0, 0);
    boxes->addWidget(cbVGA, 0, 1);
    boxes->addWidget(cbHighSpeed, 1, 0);
    boxes->addWidget(cbShakeHand, 1, 1);
    boxes->addWidget(cbDirect, 2, 0);
    boxes->addWidget(cbConvertor, 3, 0, 1, 2);

    auto* range = new QHBoxLayout();
    range->addWidget(new QLabel("Custom Burning  Address :"));
    flashSA = makeAddressEdit(this, "flashSA", "0");
    range->addWidget(flashSA);
    range->addWidget(new QLabel("(HEX)"));
    range->addSpacing(12);
    range->addWidget(new QLabel("Custom Burning  End:"));
    flashLen = makeAddressEdit(this, "flashLen", "800000");
    flashLen->setEnabled(false);
    range->addWidget(flashLen);
    range->addWidget(new QLabel("(HEX)"));
    range->addSpacing(12);
    cbCppmKey = makeBox(this, "cbCppmKey", "CPPM Key", false);
    edCppmKey = new QLineEdit("0", this);
    edCppmKey->setObjectName("edCppmKey");
    edCppmKey->setFixedWidth(50);
    udCppmKeyUp = new QToolButton(this);
    udCppmKeyUp->setObjectName("udCppmKeyUp");
    udCppmKeyUp->setArrowType(Qt::UpArrow);
    udCppmKeyUp->setFixedSize(17, 11);
    udCppmKeyDown = new QToolButton(this);
    udCppmKeyDown->setObjectName("udCppmKeyDown");
    udCppmKeyDown->setArrowType(Qt::DownArrow);
    udCppmKeyDown->setFixedSize(17, 11);
    auto* arrows = new QVBoxLayout();
    arrows->setSpacing(0);
    arrows->addWidget(udCppmKeyUp);
    arrows->addWidget(udCppmKeyDown);
    range->addStretch(1);
    auto* cppm = new QHBoxLayout();
    cppm->addWidget(cbCppmKey);
    cppm->addWidget(edCppmKey);
    cppm->addLayout(arrows);
    cppm->addStretch(1);
    boxes->addLayout(cppm, 2, 1);

    auto* options = new QHBoxLayout();
    options->addWidget(usbcfg, 0, Qt::AlignTop);
    options->addLayout(boxes);
    options->addStretch(1);

    meFLog = new QPlainTextEdit(this);
    meFLog->setObjectName("meFLog");
    meFLog->setReadOnly(true);
    meFLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    meFLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    meFLog->viewport()->installEventFilter(new DoubleClickClears(meFLog));

    auto* gaugeRow = new QHBoxLayout();
    auto* panel = new QFrame(this);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto* panelLayout = new QHBoxLayout(panel);
    panelLayout->setContentsMargins(2, 2, 2, 2);
    cgProgress = new QProgressBar(panel);
    cgProgress->setObjectName("cgProgress");
    cgProgress->setRange(0, 100);
    cgProgress->setValue(0);
    panelLayout->addWidget(cgProgress);
    clearBtn = new QToolButton(this);
    clearBtn->setObjectName("clearBtn");
    clearBtn->setText("Clear MSG");
    clearBtn->setAutoRaise(true);
    gaugeRow->addWidget(panel, 1);
    gaugeRow->addWidget(clearBtn);

    lbStatus = new QLabel(this);
    lbStatus->setObjectName("lbFlashStatus");

    auto* top = new QVBoxLayout(this);
    top->addLayout(files);
    top->addLayout(buttons);
    top->addLayout(options);
    top->addLayout(range);
    top->addWidget(meFLog, 1);
    top->addLayout(gaugeRow);
    top->addWidget(lbStatus);

    connect(btnUpgrade, &QPushButton::clicked, this, [this] { btnUpgradeClick(); });
    connect(btnBackup, &QPushButton::clicked, this, [this] { btnBackupClick(); });
    connect(btnBrowse, &QPushButton::clicked, this, [this] { btnBrowseClick(); });
    connect(btnBrowseBak, &QPushButton::clicked, this, [this] { btnBrowseBakClick(); });
    connect(btnCompare, &QPushButton::clicked, this, [this] { btnCompareClick(); });
    connect(btnCheckSum, &QPushButton::clicked, this, [this] { btnCheckSumClick(); });
    connect(btnSaveLog, &QPushButton::clicked, this, [this] { btnSaveLogClick(); });
    connect(clearBtn, &QToolButton::clicked, this, [this] { clearBtnClick(); });
    connect(usbcfg, &TRadioGroup::clicked, this, [this](int index) { usbcfgClick(index); });
    connect(cbVerify, &QCheckBox::clicked, this, [this] { cbVerifyClick(); });
    connect(cbHighSpeed, &QCheckBox::clicked, this, [this] { cbHighSpeedClick(); });
    connect(cbShakeHand, &QCheckBox::clicked, this, [this] { cbHighSpeedClick(); });
    connect(cbConvertor, &QCheckBox::clicked, this, [this] { cbConvertorClick(); });
    connect(cbBinName, &QComboBox::activated, this, [this](int index) { cbBinNameSelect(index); });
    connect(flashSA, &QLineEdit::textChanged, this, [this] { flashSAChange(); });
    connect(udCppmKeyUp, &QToolButton::clicked, this, [this] { udCppmKeyClick(true); });
    connect(udCppmKeyDown, &QToolButton::clicked, this, [this] { udCppmKeyClick(false); });
}

// ---- The main window's side ----------------------------------------------------

void TfFlash::applyProfile(bool compareShown, bool usbcfgEnabled, bool vgaEnabled) {
    btnCompare->setVisible(compareShown);
    usbcfgEnabled_ = usbcfgEnabled;
    usbcfg->setEnabled(usbcfgEnabled && !jobActive());
    if (!vgaEnabled) cbVGA->setChecked(false);
    cbVGA->setEnabled(vgaEnabled);
    usbcfg->setItemIndex(0);
    usbcfgClick(0);
}

bool TfFlash::bridgeBoxEnabled() const { return cbConvertor->isEnabled(); }
void TfFlash::setBridgeBoxEnabled(bool enabled) { cbConvertor->setEnabled(enabled); }
void TfFlash::setBridgeBoxTicked(bool ticked) { cbConvertor->setChecked(ticked); }
int TfFlash::usbConfigItem() const { return usbcfg->itemIndex(); }

void TfFlash::setUsbConfigItem(int item) {
    // Only the ZP6610 offers the other transports; a setting that names no item
    // keeps RS-232.
    if (!IsTransport(item) || !usbcfgEnabled_) item = 0;
    usbcfg->setItemIndex(item);
    usbcfgClick(item);
}

void TfFlash::setHighSpeed(bool on) { cbHighSpeed->setChecked(on); }
void TfFlash::setLengthText(const std::string& text) { flashLen->setText(qs(text)); }
void TfFlash::setLengthEnabled(bool enabled) { flashLen->setEnabled(enabled); }

void TfFlash::refreshRange() {
    if (flashLen->isEnabled()) RecomputeEnd();
}

bool TfFlash::workerRunning() const { return jobActive(); }

int TfFlash::gaugeValue() const { return cgProgress->value(); }

std::optional<bool> TfFlash::terminateForClose(bool ask) {
    if (!jobActive()) return true;
    if (ask && (backupRunning_ || upgradeRunning_)) {
        const char* question =
            backupRunning_ ? "Backup in Progress, Terminate?" : "Upgrade in Progress, Terminate?";
        if (dialogs().message(question, "", mb::OkCancel) != id::Ok) return false;
    }
    // Stop the job and wait for it here: its output never waits for this thread,
    // so the wait ends; then the completion handler runs before the port closes.
    waitCancel_.store(true);
    runner_.cancel();
    if (waiter_.joinable()) waiter_.join();
    if (stage_ == Stage::Entering) {
        afterLoaderWait();
    } else if (stage_ == Stage::Job) {
        runner_.join();
        drainWorker();
    }
    return !jobActive();
}

// ---- Surroundings --------------------------------------------------------------

void TfFlash::setSurroundings(bool enabled) {
    if (hooks_.surroundings) hooks_.surroundings(enabled);
    if (!enabled) {
        usbcfg->setEnabled(false);
        flashSA->setEnabled(false);
        flashLen->setEnabled(false);
        return;
    }
    usbcfg->setEnabled(usbcfgEnabled_);
    reenableAddressEdits();
}

void TfFlash::reenableAddressEdits() {
    const bool flashless = usbcfg->itemIndex() == static_cast<int>(Transport::Flashless);
    flashSA->setEnabled(!flashless);
    flashLen->setEnabled(!flashless && settings_.PartErase != 0);
}

void TfFlash::log(const std::string& line) { meFLog->appendPlainText(qs(line)); }

// Many lines in one go: the memo lays out once.
void TfFlash::appendLines(const std::vector<std::string>& lines) {
    if (lines.empty()) return;
    QString text;
    for (const std::string& l : lines) {
        if (!text.isEmpty()) text += '\n';
        text += qs(l);
    }
    meFLog->appendPlainText(text);
}

std::vector<std::string> TfFlash::logLines() const {
    std::vector<std::string> lines;
    const QString text = meFLog->toPlainText();
    if (text.isEmpty()) return lines;
    for (const QString& l : text.split('\n')) lines.push_back(ss(l));
    return lines;
}

FlashFormState TfFlash::formState() const {
    FlashFormState s;
    s.bridge = cbConvertor->isChecked();
    s.verify = cbVerify->isChecked();
    s.direct = cbDirect->isChecked();
    s.handshake = cbShakeHand->isChecked();
    s.partialErase = settings_.PartErase != 0;
    s.highSpeed = settings_.FastLoad != 0;
    s.serialFlash = settings_.serialFlash;
    s.flashSA = ss(flashSA->text());
    s.flashLen = ss(flashLen->text());
    s.binName = ss(cbBinName->currentText());
    s.bakName = ss(eBakName->text());
    s.chipKind = link_.chipKind();
    s.baudItem = link_.baudItem();
    return s;
}

// ---- Backup and Upgrade ----------------------------------------------------------

void TfFlash::btnBackupClick() {
    if (usbcfg->itemIndex() != static_cast<int>(Transport::Rs232)) {
        usbcfg->setItemIndex(0);
        usbcfgClick(0);
        dialogs().message("Please select RS232/VGA mode to backup flash", "Error", mb::Ok | mb::IconError);
        return;
    }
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
    backupRunning_ = true;
    startWorker(FlashJobKind::Backup);
}

void TfFlash::btnUpgradeClick() {
    const int index = usbcfg->itemIndex();
    const Transport transport = IsTransport(index) ? static_cast<Transport>(index) : Transport::Rs232;
    startUpgradeFor(transport);
}

void TfFlash::startUpgradeFor(Transport transport) {
    switch (transport) {
        case Transport::Rs232:
            startRs232Upgrade(false);
            return;
        case Transport::UsbDram:
        case Transport::UsbFlash:
        case Transport::UsbZP6670:
        case Transport::Flashless:
            notAvailable(transport);
            return;
    }
}

void TfFlash::notAvailable(Transport transport) {
    const char* caption = kTransportCaptions[static_cast<int>(transport)];
    if (transport == Transport::Flashless)
        log(std::string("LOG: ") + caption +
            ": this build cannot run the flashless upgrade yet; nothing was started.");
    else
        log(std::string("LOG: ") + caption +
            ": this build cannot download over USB yet; nothing was started.");
}

void TfFlash::startRs232Upgrade(bool flashless) {
    const std::string name = ss(cbBinName->currentText());
    if (upgradeRunning_) {
        if (dialogs().message("Upgrade in Progress, Terminate?", "", mb::OkCancel) != id::Ok) return;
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
        const std::string problem =
            UpgradeKindOf(name) == FlashJobKind::Upgrade ? ImageFileProblem(name, error) : std::string();
        if (!problem.empty()) {
            log(std::string("ERR: ") + FlashErrorText(error) + " (" + problem + ")");
        } else {
            const link::ChipKind family = link_.chipKind();
            std::uint32_t wait = 0;
            if (!flashless) {
                if (cbVGA->isChecked()) {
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
            upgradeRunning_ = true;
            beginJob(FlashJobKind::Upgrade);
            if (wait > 0) {
                // The loader starts up meanwhile; the window keeps painting and the
                // button is already the job's Cancel.
                stage_ = Stage::Entering;
                waitCancel_.store(false);
                QPointer<TfFlash> self(this);
                waiter_ = std::thread([this, self, wait] {
                    (void)WaitForLoader(wait, &waitCancel_);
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
    RecentNames items = recentNames();
    PromoteRecent(items, name);
    {
        const QSignalBlocker block(cbBinName);
        for (int i = 0; i < 4; ++i) cbBinName->setItemText(i, qs(items[static_cast<std::size_t>(i)]));
        cbBinName->setEditText(qs(name));
    }
}

void TfFlash::beginJob(FlashJobKind kind) {
    jobKind_ = kind;
    stage_ = Stage::Entering;
    // The poll stops before the board is handed over: nothing reads the loader's bytes.
    if (hooks_.poll) hooks_.poll(false);
    setSurroundings(false);
}

void TfFlash::afterLoaderWait() {
    if (stage_ != Stage::Entering) return;
    if (waiter_.joinable()) waiter_.join();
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
    if (kind == FlashJobKind::Upgrade &&
        UpgradeKindOf(ss(cbBinName->currentText())) == FlashJobKind::Upgrade) {
        key = cppm_.nextKey(cbCppmKey->isChecked(), ss(edCppmKey->text()));
        if (cppm_.autoNumbering && cbCppmKey->isChecked()) {
            edCppmKey->setText(QString::number(cppm_.autoNext - 1));
            edCppmKey->setStyleSheet("color: red;");
        }
    }
    const FlashJobParams params = BuildJobParams(formState(), kind, key);
    cgProgress->setValue(0);
    lbStatus->clear();
    cgProgress->setToolTip(QString());
    jobStartMs_ = clock().nowMs();
    stage_ = Stage::Job;

    auto box = std::make_shared<Outbox>();
    outbox_ = box;
    QPointer<TfFlash> self(this);
    // Called on the worker's thread: the values wait in the box, and one queued call
    // at a time takes them to this window's thread. The worker never waits for it.
    auto post = [this, self, box] {
        if (box->posted) return;
        box->posted = true;
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self) self->drainWorker();
            },
            Qt::QueuedConnection);
    };
    FlashCallbacks cb;
    cb.logLine = [box, post](const std::string& line) {
        std::lock_guard<std::mutex> lock(box->mutex);
        box->lines.push_back(line);
        post();
    };
    cb.message = [box, post](const WorkerMessage& m) {
        std::lock_guard<std::mutex> lock(box->mutex);
        box->messages.push_back(m);
        post();
    };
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
    cb.onDone = [box, post](const FlashResult& r) {
        std::lock_guard<std::mutex> lock(box->mutex);
        box->result = r;
        box->finished = true;
        post();
    };
    if (!runner_.start(params, std::move(cb))) {
        log(std::string("ERR: ") + FlashErrorText(0));
        finishJob();
    }
}

void TfFlash::drainWorker() {
    const std::shared_ptr<Outbox> box = outbox_;
    if (!box) return;
    std::vector<std::string> lines;
    std::vector<WorkerMessage> messages;
    int gauge = -1;
    std::optional<std::string> title;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> progress;
    bool finished = false;
    FlashResult result;
    {
        std::lock_guard<std::mutex> lock(box->mutex);
        lines.swap(box->lines);
        messages.swap(box->messages);
        std::swap(gauge, box->gauge);
        if (box->titleSet) title = box->title;
        box->titleSet = false;
        if (box->progressSet) progress = std::make_pair(box->done, box->total);
        box->progressSet = false;
        finished = box->finished;
        box->finished = false;
        result = box->result;
        box->posted = false;
    }
    appendLines(lines);
    if (gauge >= 0) cgProgress->setValue(std::clamp(gauge, 0, 100));
    if (title) setAppTitle(*title);
    if (progress) showProgress(progress->first, progress->second);
    for (const WorkerMessage& m : messages) dialogs().message(m.text, m.caption, mb::Ok);
    if (finished) jobEnded(result);
}

void TfFlash::showProgress(std::uint64_t done, std::uint64_t total) {
    const double seconds = static_cast<double>(clock().nowMs() - jobStartMs_) / 1000.0;
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
    char text[160];
    std::snprintf(text, sizeof text, "%llu of %llu bytes, %.1f KiB/s", static_cast<unsigned long long>(done),
                  static_cast<unsigned long long>(total), rate / 1024.0);
    std::string line = text;
    if (rate > 0 && total >= done)
        line += ", " + durationText(static_cast<double>(total - done) / rate) + " left";
    lbStatus->setText(qs(line));
    cgProgress->setToolTip(qs(line));
}

void TfFlash::jobEnded(const FlashResult& result) {
    runner_.join();
    for (const link::LinkMessage& m : runner_.takeLeaseMessages())
        dialogs().message(m.text, m.caption, m.flags);
    const bool backup = jobKind_ == FlashJobKind::Backup;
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
    outbox_.reset();
    setSurroundings(true);
    // The port's reads carry their own time-outs; nothing is left set after a
    // bridge job. The poll comes back with the port.
    if (hooks_.poll) hooks_.poll(true);
    if (hooks_.reset) hooks_.reset();
}

void TfFlash::offerCompare() {
    const std::string image = ss(cbBinName->currentText());
    if (image.empty() || !isRegularFile(image)) return;
    BackupName backup;
    if (!ParseBackupName(ss(eBakName->text()), backup)) return;
    if (dialogs().message("The backup is done. Compare it with " + image + "?", "Zeptool",
                          mb::OkCancel | mb::IconQuestion) != id::Ok)
        return;
    std::vector<std::string> lines;
    const CompareOutcome out =
        CompareImageFiles(image, backup.file, [&lines](const std::string& l) { lines.push_back(l); });
    if (!out.message.empty()) dialogs().message(out.message, out.caption, mb::Ok);
    appendLines(lines);
}

void TfFlash::UsbWriteTimerTimer() {
    // The USB write's watchdog; no USB job runs in this build.
    UsbWriteTimer->stop();
}

// ---- Files -------------------------------------------------------------------

void TfFlash::setImageName(const std::string& name) {
    eBinName->setText(qs(name));
    RecentNames items = recentNames();
    PushRecent(items, name);
    {
        const QSignalBlocker block(cbBinName);
        for (int i = 0; i < 4; ++i) cbBinName->setItemText(i, qs(items[static_cast<std::size_t>(i)]));
        cbBinName->setEditText(qs(name));
    }
    if (flashLen->isEnabled()) RecomputeEnd();
}

RecentNames TfFlash::recentNames() const {
    RecentNames items;
    for (int i = 0; i < 4 && i < cbBinName->count(); ++i)
        items[static_cast<std::size_t>(i)] = ss(cbBinName->itemText(i));
    return items;
}

void TfFlash::btnBrowseClick() {
    const auto name = OpenFileOf(kImageFolder, "Load Bin file", kOpenFilter);
    if (name) setImageName(*name);
}

void TfFlash::btnBrowseBakClick() {
    const auto name = SaveFileOf(kBackupFolder, "Backup file", kSaveFilter);
    if (name) eBakName->setText(qs(*name));
}

void TfFlash::cbBinNameSelect(int index) {
    if (index < 0 || index >= 4) return;
    RecentNames items = recentNames();
    const std::string chosen = items[static_cast<std::size_t>(index)];
    PromoteRecent(items, chosen);
    const QSignalBlocker block(cbBinName);
    for (int i = 0; i < 4; ++i) cbBinName->setItemText(i, qs(items[static_cast<std::size_t>(i)]));
    cbBinName->setCurrentIndex(0);
    cbBinName->setEditText(qs(chosen));
}

void TfFlash::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls() && !event->mimeData()->urls().isEmpty() &&
        event->mimeData()->urls().first().isLocalFile())
        event->acceptProposedAction();
}

void TfFlash::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty() || !urls.first().isLocalFile()) return;
    setImageName(ss(urls.first().toLocalFile()));
    event->acceptProposedAction();
}

void TfFlash::RecomputeEnd() {
    const std::uint32_t size = FileSizeOf(ss(eBinName->text()));
    if (size == kNoValue) return;
    flashLen->setText(qs(RecomputedEndText(size, ss(flashSA->text()))));
}

void TfFlash::setStartText(std::uint32_t value) { flashSA->setText(qs(AddressEditText(value))); }

void TfFlash::flashSAChange() {
    if (flashSA->isEnabled()) RecomputeEnd();
}

// ---- Other handlers --------------------------------------------------------------

void TfFlash::usbcfgClick(int index) {
    if (!IsTransport(index)) {
        dialogs().message("No code to control the item!", "Fatal Error", mb::Ok | mb::IconError);
        return;
    }
    settings_.usbconfig = index;
    const auto t = static_cast<Transport>(index);
    if (hooks_.comSelectors) hooks_.comSelectors(!IsUsbTransport(index));
    const bool flashless = t == Transport::Flashless;
    flashSA->setEnabled(!flashless);
    flashLen->setEnabled(!flashless && settings_.PartErase != 0);
    setStartText(0);
    if (flashLen->isEnabled())
        RecomputeEnd();
    else
        flashLen->setText("800000");
    if (t != Transport::Rs232) notAvailable(t);
}

void TfFlash::cbVerifyClick() {
    if (!cbVerify->isChecked())
        dialogs().message("The 'Verify' function is disabled by user !", "Warning", mb::Ok | mb::IconWarning);
}

void TfFlash::cbHighSpeedClick() { settings_.FastLoad = cbHighSpeed->isChecked() ? 1 : 0; }

void TfFlash::cbConvertorClick() { settings_.UsbToUart = cbConvertor->isChecked() ? 1 : 0; }

void TfFlash::udCppmKeyClick(bool up) {
    if (!cbCppmKey->isChecked()) return;
    const std::string text = TrimBlanks(ss(edCppmKey->text()));
    long n = IsDecimalText(text) && text.size() <= 9 ? std::stol(text) : 0;
    if (up)
        ++n;
    else if (n > 0)
        --n;
    edCppmKey->setText(QString::number(n));
    edCppmKey->setStyleSheet("color: red;");
}

void TfFlash::clearBtnClick() {
    meFLog->clear();
    cgProgress->setValue(0);
    setAppTitle("Zeptool");
}

void TfFlash::setAppTitle(const std::string& title) {
    appTitle_ = title;
    // The program's own name is no addition to the window titles.
    QGuiApplication::setApplicationDisplayName(title == "Zeptool" ? QString() : qs(title));
}

void TfFlash::btnCompareClick() {
    std::vector<std::string> lines;
    const CompareOutcome out = CompareImageFiles(ss(cbBinName->currentText()), ss(eBakName->text()),
                                                 [&lines](const std::string& l) { lines.push_back(l); });
    if (!out.message.empty()) dialogs().message(out.message, out.caption, mb::Ok);
    appendLines(lines);
}

void TfFlash::btnCheckSumClick() {
    const std::string name = ss(cbBinName->currentText());
    std::uint16_t sum = 0;
    if (!ImageCheckSum(name, sum)) {
        dialogs().message("Fail to open file: " + name, "Error", mb::Ok | mb::IconError);
        return;
    }
    log(CheckSumLine(name, sum));
}

void TfFlash::btnSaveLogClick() {
    const auto name = SaveFileOf(kLogFolder, "Save log", kLogFilter);
    if (!name) return;
    std::string text = ss(meFLog->toPlainText());
    if (!text.empty()) text += '\n';
    if (!WriteWholeFile(*name, text.data(), text.size()))
        dialogs().message(CantOpenFileText(*name), "Error", mb::Ok | mb::IconError);
}

}  // namespace zep::flash

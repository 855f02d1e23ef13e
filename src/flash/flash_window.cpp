/*
 * Builds the window's widgets, wires them to their handlers, and keeps the option controls, the
 * settings and the controls outside the window in step. The constructor calls build() before
 * anything that touches a widget, and build() connects signals last, so the defaults set there run
 * no handler. A choice of transport passes through usbcfgClick(), which stores it and decides
 * which address edits are open and what they show. terminateForClose() stops the threads and
 * completes the job on the window's own thread, while the destructor only cancels and joins.
 */
#include "flash/flash_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <optional>

#include "common/zepbase.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/qt/radiogroup.h"

namespace zep::flash {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }
std::string ss(const QString& s) { return s.toStdString(); }

QCheckBox* makeBox(QWidget* parent, const char* name, const char* caption, bool checked) {
    auto* b = new QCheckBox(caption, parent);
    b->setObjectName(name);
    b->setChecked(checked);
    return b;
}

// Six digits cap an address at FFFFFF. The pattern also accepts an empty edit, so code that reads
// the text must cope with no digits. The edit owns its validator.
QLineEdit* makeAddressEdit(QWidget* parent, const char* name, const char* text) {
    auto* e = new QLineEdit(text, parent);
    e->setObjectName(name);
    e->setMaxLength(6);
    e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9A-Fa-f]{0,6}"), e));
    e->setFixedWidth(70);
    return e;
}

// Double-clicking the memo clears it.
class DoubleClickClears final : public QObject {
public:
    // The memo is also the filter's parent, so the filter is deleted with it and memo_ does not
    // dangle.
    DoubleClickClears(QPlainTextEdit* memo) : QObject(memo), memo_(memo) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonDblClick) {
            memo_->clear();
            // Swallows the event, so the editor does not go on to select the word under the mouse.
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPlainTextEdit* memo_;
};

}  // namespace

// runner_ is built from the member chips_, not from the argument, which has been moved from by
// then. This relies on link_ and chips_ being declared before runner_, because members are
// initialised in declaration order.
TfFlash::TfFlash(link::Link& link, Settings& settings, ChipDatabase chips, bool engineering, bool cppmShown,
                 QWidget* parent)
    : QWidget(parent),
      link_(link),
      settings_(settings),
      chips_(std::move(chips)),
      runner_(link_, chips_),
      usbPipesFactory_(DefaultUsbPipes(settings)) {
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
    // Joining a thread that was never started throws, and destroying one that is still joinable
    // ends the program, so both the test and the join are needed.
    if (waiter_.joinable()) waiter_.join();
    runner_.cancel();
    runner_.join();
    if (usbRunner_) {
        usbRunner_->cancel();
        usbRunner_->join();
    }
}

void TfFlash::build() {
    auto* files = new QGridLayout();
    files->addWidget(new QLabel("Load Bin file:"), 0, 0);
    cbBinName = new QComboBox(this);
    cbBinName->setObjectName("cbBinName");
    cbBinName->setEditable(true);
    // The list is four fixed slots that the recent-name code rewrites in place. NoInsert keeps a
    // typed name confirmed with Enter from adding a fifth.
    cbBinName->setInsertPolicy(QComboBox::NoInsert);
    for (int i = 0; i < 4; ++i) cbBinName->addItem(QString());
    // Adding the first item selects it, so the choice is taken back here.
    cbBinName->setCurrentIndex(-1);
    cbBinName->setEditText(QString());
    cbBinName->setMinimumWidth(150);
    cbBinName->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    files->addWidget(cbBinName, 0, 1);
    btnBrowse = new QPushButton("Browse", this);
    btnBrowse->setObjectName("btnBrowse");
    files->addWidget(btnBrowse, 0, 2);
    // Kept hidden and outside the layouts: it holds the name given to setImageName(), and
    // RecomputeEnd() takes the file size from it.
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
    // The row number is the Transport value. usbcfgClick() casts the index straight back, so the
    // captions must stay in enum order.
    for (int i = 0; i < kTransportCount; ++i) items << TransportCaption(static_cast<Transport>(i));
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
    // Mouse events in a scroll area go to its viewport, so a filter on the memo itself would miss
    // the double click.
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

    // Setting this layout on the window hands it the labels made without a parent above, so they
    // are deleted with it.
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
    // clicked is not sent by setChecked(), so the setters further down can tick a box without
    // running these handlers or changing the settings.
    connect(cbVerify, &QCheckBox::clicked, this, [this] { cbVerifyClick(); });
    connect(cbHighSpeed, &QCheckBox::clicked, this, [this] { cbHighSpeedClick(); });
    connect(cbShakeHand, &QCheckBox::clicked, this, [this] { cbHighSpeedClick(); });
    connect(cbConvertor, &QCheckBox::clicked, this, [this] { cbConvertorClick(); });
    connect(cbBinName, &QComboBox::activated, this, [this](int index) { cbBinNameSelect(index); });
    // Unlike clicked, textChanged is also sent when code sets a different text, so setStartText()
    // reaches flashSAChange() through this line.
    connect(flashSA, &QLineEdit::textChanged, this, [this] { flashSAChange(); });
    connect(udCppmKeyUp, &QToolButton::clicked, this, [this] { udCppmKeyClick(true); });
    connect(udCppmKeyDown, &QToolButton::clicked, this, [this] { udCppmKeyClick(false); });
}

// ---- The main window's side ----------------------------------------------------

void TfFlash::applyProfile(bool compareShown, bool usbcfgEnabled, bool vgaEnabled) {
    btnCompare->setVisible(compareShown);
    // Kept apart from the widget's own state, because setSurroundings() switches the widget off
    // and needs this to know whether it may come back on.
    usbcfgEnabled_ = usbcfgEnabled;
    usbcfg->setEnabled(usbcfgEnabled && !jobActive());
    if (!vgaEnabled) cbVGA->setChecked(false);
    cbVGA->setEnabled(vgaEnabled);
    usbcfg->setItemIndex(0);
    // Makes the port selectors and address edits follow item 0. It also writes 0 to
    // settings_.usbconfig, so a caller that wants the stored transport back must read it before
    // applying the profile.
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
    // Runs for the fallback too: with usbcfgEnabled_ false, a request for item 2 becomes 0, and
    // settings_.usbconfig is overwritten with 0.
    usbcfgClick(item);
}

// Only the tick changes; settings_.FastLoad, which formState() reads for the speed, keeps its
// value.
void TfFlash::setHighSpeed(bool on) { cbHighSpeed->setChecked(on); }
void TfFlash::setLengthText(const std::string& text) { flashLen->setText(qs(text)); }
void TfFlash::setLengthEnabled(bool enabled) { flashLen->setEnabled(enabled); }

void TfFlash::refreshRange() {
    if (flashLen->isEnabled()) RecomputeEnd();
}

bool TfFlash::workerRunning() const { return jobActive(); }

int TfFlash::gaugeValue() const { return cgProgress->value(); }

// True means that nothing is running and closing may go on; false means that the user declined or
// the job is still active. With ask false, or when neither running flag is set, no question is
// put.
std::optional<bool> TfFlash::terminateForClose(bool ask) {
    if (!jobActive()) return true;
    if (ask && (backupRunning_ || upgradeRunning_)) {
        const char* question = backupRunning_ ? "Backup in Progress, Terminate?"
                               : usbJob_      ? "USB-Upgrade in Progress, Terminate?"
                                              : "Upgrade in Progress, Terminate?";
        if (dialogs().message(question, "", mb::OkCancel) != id::Ok) return false;
    }
    // Stop the job and wait for it here: its output never waits for this thread,
    // so the wait ends; then the completion handler runs before the port closes.
    waitCancel_.store(true);
    runner_.cancel();
    if (usbRunner_) usbRunner_->cancel();
    if (waiter_.joinable()) waiter_.join();
    // With the thread joined, its follow-up is called directly instead of being left to the event
    // loop. If the stage is already Idle by now, neither branch runs and the result is true.
    if (stage_ == Stage::Entering) {
        afterLoaderWait();
    } else if (stage_ == Stage::Job) {
        if (usbRunner_)
            usbRunner_->join();
        else
            runner_.join();
        // Must come after the join: the worker can add nothing more, so this call takes the last
        // of its output.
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
    // Unlocking restores what the profile, the transport and PartErase permit, which may be less
    // than everything that was locked.
    usbcfg->setEnabled(usbcfgEnabled_);
    reenableAddressEdits();
}

void TfFlash::reenableAddressEdits() {
    // The same rule as in usbcfgClick(), so change both together: Flashless closes both edits;
    // otherwise the start is open, and the end is open only with a non-zero PartErase.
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
        // Breaks go between lines only, because appendPlainText() starts a new paragraph by
        // itself: "a" and "b" become "a\nb".
        if (!text.isEmpty()) text += '\n';
        text += qs(l);
    }
    meFLog->appendPlainText(text);
}

std::vector<std::string> TfFlash::logLines() const {
    std::vector<std::string> lines;
    const QString text = meFLog->toPlainText();
    // Splitting an empty text would give one empty line instead of none.
    if (text.isEmpty()) return lines;
    for (const QString& l : text.split('\n')) lines.push_back(ss(l));
    return lines;
}

FlashFormState TfFlash::formState() const {
    // The speed and the erase mode come from the settings, not from a box, and the image name is
    // the visible combo text, not eBinName.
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

// ---- Other handlers --------------------------------------------------------------

void TfFlash::usbcfgClick(int index) {
    // A bad index leaves before anything is stored, so settings_.usbconfig and the edits stay as
    // they were.
    if (!IsTransport(index)) {
        dialogs().message("No code to control the item!", "Fatal Error", mb::Ok | mb::IconError);
        return;
    }
    settings_.usbconfig = index;
    const auto t = static_cast<Transport>(index);
    if (hooks_.comSelectors) hooks_.comSelectors(!IsUsbTransport(index));
    const bool flashless = t == Transport::Flashless;
    // The enabled states must be set before the start text, because flashSAChange() checks them:
    // for Flashless, the new start then triggers no recompute.
    flashSA->setEnabled(!flashless);
    flashLen->setEnabled(!flashless && settings_.PartErase != 0);
    setStartText(0);
    // The reset above recomputes the end only if the start text really changed, so an open end
    // edit is recomputed here in any case. For a closed one the order matters: a start going from
    // 001000 to 000000 may just have put an image-based end into flashLen, and 800000 must replace
    // it.
    if (flashLen->isEnabled())
        RecomputeEnd();
    else
        flashLen->setText("800000");
    if (flashless) notAvailable(t);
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
    // At most nine digits are converted, so the largest value, 999999999, fits a 32-bit long and
    // std::stol cannot fail on range. Other text counts as 0: an up click turns 12 into 13, but
    // the ten-digit 1234567890 into 1.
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
    // Holds the title as asked for, so appTitle() returns "Zeptool" even though the display name
    // is then cleared.
    appTitle_ = title;
    // The program's own name is no addition to the window titles.
    QGuiApplication::setApplicationDisplayName(title == "Zeptool" ? QString() : qs(title));
}

}  // namespace zep::flash

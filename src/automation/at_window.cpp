/*
 * Connects the buttons, list box and timers to the interpreter, the register panel and the link,
 * and shows what the interpreter reports back through the listener callbacks. The captions of
 * BtnScript, ResBtn and ReadKeyBtn double as state: their click handlers compare the text to
 * choose between starting and stopping, so a changed caption must be changed in the comparisons
 * too. The command list exists twice, as rows in CmdListBox and as full lines in lines_, and both
 * are filled and cleared together. A script run advances through ATWorkTimer, while a key
 * recording gets its codes from link replies and its seconds from IRTimer.
 */
#include "automation/at_window.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "automation/scriptload.h"
#include "common/progfolder.h"
#include "common/zepbase.h"
#include "platform/clock.h"
#include "platform/dialogs.h"

namespace zep::at {

namespace {

constexpr int kReadTimeoutMs = 5000;
constexpr const char* kScriptFolder = "Script";

// Core strings are bytes in the local 8-bit encoding; q and s convert in opposite directions, so
// text shown in a widget and text read from one use the same encoding.
QString q(const std::string& s) { return QString::fromLocal8Bit(s.data(), static_cast<int>(s.size())); }
std::string s(const QString& t) { return t.toLocal8Bit().toStdString(); }

// Strips every trailing CR and LF, so "A\r\n" and "A\n" both become "A".
std::string withoutNewline(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return std::string(line);
}

}  // namespace

// Members are built in their declared order, so board_ already exists when interp_ is built over
// it; keep that order in the class.
TATForm::TATForm(regmem::RegPanel& panel, QWidget* parent)
    : QWidget(parent, Qt::Window),
      panel_(panel),
      board_(panel, kReadTimeoutMs),
      interp_(board_, *this),
      log_(ProgramFolder() + "ATlog.txt"),
      readKeyLog_(ProgramFolder() + "ATReadKey.txt") {
    setObjectName("ATForm");
    setWindowTitle("Auto Test (1.2)");
    resize(640, 480);

    CmdListBox = new QListWidget(this);
    CmdListBox->setObjectName("CmdListBox");
    MsgMemo = new QPlainTextEdit(this);
    MsgMemo->setObjectName("MsgMemo");
    MsgMemo->setReadOnly(true);
    MsgMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Mouse events of a scroll area go to its viewport, so a filter on MsgMemo itself would not
    // see the double click that clears the messages.
    MsgMemo->viewport()->installEventFilter(this);
    auto button = [this](const char* name, const char* caption) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(name);
        return b;
    };
    BtnLoad = button("BtnLoad", "Load Script");
    SaveFileBtn = button("SaveFileBtn", "Save Script");
    BtnScript = button("BtnScript", "Run Script");
    ResBtn = button("ResBtn", "Read Enabled");
    ReadKeyBtn = button("ReadKeyBtn", "Start Read");
    ReadKeyBtn->setEnabled(false);
    CloseBtn = button("CloseBtn", "Close");
    RandEdit = new QLineEdit(this);
    RandEdit->setObjectName("RandEdit");
    RandEdit->setFixedWidth(96);

    auto* lists = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel("Command List", this));
    left->addWidget(CmdListBox);
    auto* right = new QVBoxLayout;
    right->addWidget(new QLabel("Message List", this));
    right->addWidget(MsgMemo);
    lists->addLayout(left, 2);
    lists->addLayout(right, 3);
    auto* buttons = new QHBoxLayout;
    for (QWidget* w : {static_cast<QWidget*>(BtnLoad), static_cast<QWidget*>(SaveFileBtn),
                       static_cast<QWidget*>(BtnScript), static_cast<QWidget*>(ResBtn),
                       static_cast<QWidget*>(ReadKeyBtn), static_cast<QWidget*>(RandEdit)})
        buttons->addWidget(w);
    buttons->addStretch();
    buttons->addWidget(CloseBtn);
    auto* top = new QVBoxLayout(this);
    top->addLayout(lists);
    top->addLayout(buttons);

    ATWorkTimer = new QTimer(this);
    ATWorkTimer->setObjectName("ATWorkTimer");
    // It fires once per start, so a run goes on only because ATWorkTimerTimer arms it again
    // through syncWorkTimer, which also replaces this interval.
    ATWorkTimer->setSingleShot(true);
    ATWorkTimer->setInterval(1000);
    IRTimer = new QTimer(this);
    IRTimer->setObjectName("IRTimer");
    IRTimer->setInterval(1000);
    tmRegisters_ = new QTimer(this);
    tmRegisters_->setInterval(static_cast<int>(regmem::Registers::kPollMs));
    // Ticks the register service only while it has work.
    connect(tmRegisters_, &QTimer::timeout, this, [this] {
        if (panel_.registers().busy()) panel_.registers().tick();
    });
    tmRegisters_->start();

    connect(BtnLoad, &QPushButton::clicked, this, &TATForm::BtnLoadClick);
    connect(SaveFileBtn, &QPushButton::clicked, this, &TATForm::SaveFileBtnClick);
    connect(BtnScript, &QPushButton::clicked, this, &TATForm::BtnScriptClick);
    connect(ResBtn, &QPushButton::clicked, this, &TATForm::ResBtnClick);
    connect(ReadKeyBtn, &QPushButton::clicked, this, &TATForm::ReadKeyBtnClick);
    connect(CloseBtn, &QPushButton::clicked, this, &TATForm::CloseBtnClick);
    connect(ATWorkTimer, &QTimer::timeout, this, &TATForm::ATWorkTimerTimer);
    connect(IRTimer, &QTimer::timeout, this, &TATForm::IRTimerTimer);
    // itemClicked comes from the mouse alone. The setCurrentRow calls in selectLine and
    // addListLine therefore do not come back to the interpreter as a selection.
    connect(CmdListBox, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { interp_.selectLine(CmdListBox->row(item)); });
    // Empties the row list and its copy in lines_; the commands already handed to the interpreter
    // are not touched here.
    connect(CmdListBox, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem*) {
        CmdListBox->clear();
        lines_.clear();
    });
    // Typed into by hand, the box is ignored unless a read waits for it.
    connect(RandEdit, &QLineEdit::textEdited, this,
            [this](const QString& text) { interp_.RandEditChange(s(text)); });
}

// The read is cancelled when no owner was ever set, or while the owner still lives. Once a set
// owner is destroyed, its QPointer turns null and the panel reference must not be used.
TATForm::~TATForm() {
    // A read still out would call back into the interpreter that goes with the window.
    if (!panelOwned_ || panelOwner_) board_.cancelRead();
}

QStringList TATForm::listLines() const {
    QStringList l;
    for (int i = 0; i < CmdListBox->count(); ++i) l << CmdListBox->item(i)->text();
    return l;
}

// The log is rewritten with each message, so it already holds this line when the call returns.
void TATForm::message(const std::string& line) {
    MsgMemo->appendPlainText(q(line));
    log_.add(line);
}

// The list box can be emptied by a double click while the interpreter keeps its commands, so an
// index without a row is ignored.
void TATForm::selectLine(int index) {
    if (index >= 0 && index < CmdListBox->count()) CmdListBox->setCurrentRow(index);
}

// Starting a running timer restarts it, so the wait is counted afresh from this call with the
// interpreter's current interval.
void TATForm::syncWorkTimer() {
    if (interp_.timerEnabled())
        ATWorkTimer->start(static_cast<int>(interp_.intervalMs()));
    else
        ATWorkTimer->stop();
}

void TATForm::timerChanged() { syncWorkTimer(); }

void TATForm::finished() { BtnScript->setText("Run Script"); }

// setText does not emit textEdited, so a value shown here is not taken for one typed by hand.
void TATForm::readValueShown(const std::string& text) { RandEdit->setText(q(text)); }

// The newline stays in lines_ for saving and is dropped only for display.
void TATForm::addListLine(const std::string& line) {
    lines_.push_back(line);
    CmdListBox->addItem(q(withoutNewline(line)));
}

// The old script, messages and log are dropped before the file dialog opens, so cancelling it
// leaves the window empty instead of restoring the earlier script.
void TATForm::BtnLoadClick() {
    interp_.Stop();
    interp_.Reset();
    interp_.setScriptLoaded(false);
    BtnScript->setText("Run Script");
    CmdListBox->clear();
    lines_.clear();
    MsgMemo->clear();
    log_.clear();
    const std::optional<std::string> path = OpenFileOf(kScriptFolder, "Load Script", "");
    if (!path) return;
    LoadOptions options;
    // script.txt goes beside ATlog.txt, never into the script's own folder.
    options.mergedFolders = {ProgramFolder()};
    LoadResult r = LoadScriptFile(*path, options);
    if (r.notFound) return;
    // Messages and lines are shown before the result is checked, so a script that fails to compile
    // can still be read in the list. Its commands are not handed over.
    for (const std::string& m : r.messages) message(m);
    for (const std::string_view line : r.listLines) addListLine(std::string(line));
    if (CmdListBox->count() > 0) CmdListBox->setCurrentRow(0);
    if (!r.ok) {
        (void)ShowMessageText(r.error, "Error", mb::Ok | mb::IconError);
        return;
    }
    interp_.setCommands(std::move(r.commands));
}

// Saves from lines_, not from the rows, since the rows have lost their newlines. A failed write is
// reported through the interpreter's error stop.
void TATForm::SaveFileBtnClick() {
    const std::optional<std::string> path = SaveFileOf(kScriptFolder, "Save Script", "");
    if (!path) return;
    const std::string text = SavedScriptText(lines_);
    if (!WriteWholeFile(*path, text.data(), text.size())) interp_.ScriptErrorStop();
}

void TATForm::BtnScriptClick() {
    if (!panel_.MapLoaded()) return;
    if (BtnScript->text() == "Stop Script") {
        interp_.Stop();
        BtnScript->setText("Run Script");
        IRTimer->stop();
        return;
    }
    if (!interp_.scriptLoaded() || interp_.commands().empty()) {
        (void)ShowMessageText("Your file is invalid !", "", mb::Ok);
        return;
    }
    // A number in RandEdit seeds RAND, so that a run can be replayed; else the clock
    // does. Either way the seed is in the message list.
    std::uint32_t seed = static_cast<std::uint32_t>(clock().nowMs());
    // Text that DecimalDigits does not accept leaves the clock's seed in place.
    if (const auto typed = DecimalDigits(s(RandEdit->text()))) seed = *typed;
    interp_.setSeed(seed);
    message("Random seed " + std::to_string(seed));
    RandEdit->clear();
    IRTimer->stop();
    // The caption changes only when the run has started, because the next click reads it to decide
    // whether to stop.
    if (interp_.Run()) BtnScript->setText("Stop Script");
}

void TATForm::ResBtnClick() {
    if (!panel_.MapLoaded()) return;
    if (reset_) reset_();
    // Ends a key read still waiting on the link before the key reports are switched either way.
    panel_.link().setPendingReply(link::rkNone);
    if (ResBtn->text() == "Read Enabled") {
        message("Enabled Read Key");
        (void)WriteFirmwareVariable(panel_, "_fgIsAutoTestEnabled", 1, kReadTimeoutMs);
        ResBtn->setText("Read Disabled");
        ReadKeyBtn->setEnabled(true);
        return;
    }
    (void)WriteFirmwareVariable(panel_, "_fgIsAutoTestEnabled", 0, kReadTimeoutMs);
    ResBtn->setText("Read Enabled");
    ReadKeyBtn->setText("Start Read");
    ReadKeyBtn->setEnabled(false);
    message("Disabled Read Key");
    IRTimer->stop();
}

void TATForm::ReadKeyBtnClick() {
    link::Link& link = panel_.link();
    if (ReadKeyBtn->text() == "Start Read") {
        CmdListBox->clear();
        lines_.clear();
        interp_.Reset();
        interp_.setScriptLoaded(true);
        // A fresh recorder for the current chip must exist before the expectation is set, because
        // KeyArrived drops codes that come without one.
        recorder_ = std::make_unique<KeyRecorder>(link.chipKind());
        link::Expectation e;
        e.kind = link::rkKeyRead;
        e.onReply = [this](link::Reply& r) {
            // The key code is the third payload byte, so a reply shorter than three bytes carries
            // none and is ignored.
            if (r.length >= 3) KeyArrived(r.payload[2]);
        };
        link.expect(std::move(e));
        ReadKeyBtn->setText("Stop Read");
        message(StartReadText(link.chipKind()));
        // The recording's lines are kept there too, so that a recording is not lost
        // with the list box.
        readKeyLog_.clear();
        return;
    }
    IRTimer->stop();
    ReadKeyBtn->setText("Start Read");
    message("Stop read key");
    // With no reply pending, IRTimerTimer no longer counts seconds, although recorder_ stays until
    // the next start.
    link.setPendingReply(link::rkNone);
}

// An unknown key gives no lines and only a message box; it neither starts the second count nor
// reaches the list or the log.
void TATForm::KeyArrived(int code) {
    if (!recorder_) return;
    const auto lines = recorder_->keyArrived(code);
    if (!lines) {
        (void)ShowMessageText(" Not find this key", "", mb::Ok);
        return;
    }
    // Seconds are counted from the first known key, not from the click on Start Read. Restarting
    // an active timer would lose the part of the second already passed, hence the check.
    if (!IRTimer->isActive()) IRTimer->start();
    for (const std::string& line : *lines) {
        addListLine(line);
        readKeyLog_.add(line);
        CmdListBox->setCurrentRow(CmdListBox->count() - 1);
    }
}

// The timer stops itself once the link waits for something other than a key, so no other path has
// to end the count.
void TATForm::IRTimerTimer() {
    if (panel_.link().pendingReply() == link::rkKeyRead && recorder_)
        recorder_->secondTick();
    else
        IRTimer->stop();
}

void TATForm::ATWorkTimerTimer() {
    // The tick may change the interval or end the run, so the timer is set from the state it
    // leaves behind.
    interp_.tick();
    syncWorkTimer();
}

void TATForm::CloseBtnClick() {
    // Closing comes first because FormClose still adds a message; clearing afterwards leaves the
    // memo empty for the next opening, while the log file keeps its text.
    close();
    CmdListBox->clear();
    lines_.clear();
    MsgMemo->clear();
}

void TATForm::FormClose() {
    (void)WriteFirmwareVariable(panel_, "_fgIsAutoTestEnabled", 0, kReadTimeoutMs);
    ResBtn->setText("Read Enabled");
    ReadKeyBtn->setText("Start Read");
    ReadKeyBtn->setEnabled(false);
    message("Disabled Read Key");
    IRTimer->stop();
    // Only a key read is withdrawn; a reply awaited for another request is left alone.
    if (panel_.link().pendingReply() == link::rkKeyRead) panel_.link().setPendingReply(link::rkNone);
    interp_.Stop();
    interp_.Reset();
    BtnScript->setText("Run Script");
}

void TATForm::closeEvent(QCloseEvent* event) {
    FormClose();
    QWidget::closeEvent(event);
}

bool TATForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == MsgMemo->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        MsgMemo->clear();
        log_.clear();
        // Swallows the event, so the double click does not also select a word.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace zep::at

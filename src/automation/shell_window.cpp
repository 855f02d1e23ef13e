/*
 * Puts the script shell on screen and drives its run. The Run button copies the editor's lines
 * into ShellRun, and a 500 ms timer then calls its tick(), while output comes back through a
 * callback into the output window. ShellRun holds the real state; showState() copies it to the
 * timer, the Run button and the waiting label, so it has to follow each call that changes the run.
 */
#include "automation/shell_window.h"

#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include "platform/dialogs.h"
#include "regmem/regaccess.h"

namespace zep::automation {

const char* const kShellOpenFilter = "Text file (*.Txt)| *.Txt|All files (*.*)|*.*";
const char* const kShellSaveFilter = "Text file (*.Txt)|*.Txt|All files(*.*)|*.*";

namespace {

constexpr const char* kScriptFolder = "Script";

QPushButton* button(QWidget* parent, const char* name, const char* text, int x, int y) {
    auto* b = new QPushButton(QString::fromLatin1(text), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(x, y, 75, 25);
    return b;
}

// The early return matters because splitting an empty text would yield one empty line instead of
// none. The result is a copy, so editing the memo during a run does not change the script being
// run.
std::vector<std::string> memoLines(const QPlainTextEdit* memo) {
    std::vector<std::string> lines;
    const QString text = memo->toPlainText();
    if (text.isEmpty()) return lines;
    for (const QString& l : text.split(QLatin1Char('\n'))) lines.push_back(l.toStdString());
    return lines;
}

}  // namespace

Tshell::Tshell(link::Link& link, regmem::Registers* registers, QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("Script"));
    setObjectName(QStringLiteral("shell"));
    resize(520, 420);
    // Without a service from the caller the window makes its own, the access object first because
    // the service is built on it. A service passed in remains the caller's and is used by
    // reference, so it must stay alive as long as the run uses it.
    if (registers == nullptr) {
        ownAccess_ = std::make_unique<regmem::RegAccess>(link);
        ownRegisters_ = std::make_unique<regmem::Registers>(link, *ownAccess_);
        registers = ownRegisters_.get();
    }
    run_ = std::make_unique<ShellRun>(*registers);

    usage = new QLabel(QStringLiteral("Usage:  R/W    REG_TYPE     REG_ADDR    [REG_DATA ]"), this);
    usage->setGeometry(8, 6, 420, 18);
    shMemo = new QPlainTextEdit(this);
    shMemo->setObjectName(QStringLiteral("shMemo"));
    shMemo->setGeometry(8, 28, 310, 340);
    shMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    watchMemo = new QPlainTextEdit(this);
    watchMemo->setObjectName(QStringLiteral("watchMemo"));
    watchMemo->setGeometry(326, 28, 186, 340);
    watchMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    watchMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont bold = watchMemo->font();
    bold.setBold(true);
    watchMemo->setFont(bold);
    QPalette red = watchMemo->palette();
    red.setColor(QPalette::Text, Qt::red);
    watchMemo->setPalette(red);
    watchMemo->setPlainText(QStringLiteral("Output Window"));
    // The filter sits on the viewport because a scroll area's mouse events arrive there, not at
    // the text edit itself.
    watchMemo->viewport()->installEventFilter(this);

    shLoad = button(this, "shLoad", "Load", 8, 376);
    shSave = button(this, "shSave", "Save", 90, 376);
    shReset = button(this, "shReset", "Reset", 172, 376);
    shDone = button(this, "shDone", "Run", 254, 376);
    lbWaiting = new QLabel(this);
    lbWaiting->setObjectName(QStringLiteral("lbWaiting"));
    lbWaiting->setGeometry(8, 402, 504, 16);

    shTimer = new QTimer(this);
    shTimer->setInterval(500);

    connect(shLoad, &QPushButton::clicked, this, [this] { shLoadClick(); });
    connect(shSave, &QPushButton::clicked, this, [this] { shSaveClick(); });
    connect(shReset, &QPushButton::clicked, this, [this] { shResetClick(); });
    connect(shDone, &QPushButton::clicked, this, [this] { shDoneClick(); });
    connect(shTimer, &QTimer::timeout, this, [this] { shTimerTimer(); });
    run_->setOutput(
        [this](const std::string& line) { watchMemo->appendPlainText(QString::fromStdString(line)); });
    showState();
}

// The timer is a child object, deleted only by the QWidget base after this class's own members are
// gone, so it is stopped while run_ still exists.
Tshell::~Tshell() { shTimer->stop(); }

bool Tshell::eventFilter(QObject* watched, QEvent* event) {
    // Returning true consumes the double-click, so the text edit does not also select a word.
    if (watched == watchMemo->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        watchMemoDblClick();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void Tshell::showState() {
    // The timer is touched only when the two states differ, since start() on a running QTimer
    // begins its interval again.
    if (run_->timerOn() != shTimer->isActive()) {
        if (run_->timerOn())
            shTimer->start();
        else
            shTimer->stop();
    }
    shDone->setEnabled(run_->runEnabled());
    // The line's text is filled in last, so a "%1" or "%2" inside the script line is shown as it
    // stands and not replaced.
    if (run_->waiting() && !run_->waitingFor().empty())
        lbWaiting->setText(QStringLiteral("Waiting for the reply to line %1: %2")
                               .arg(run_->waitingLineNumber())
                               .arg(QString::fromStdString(run_->waitingFor())));
    else
        lbWaiting->clear();
}

void Tshell::shDoneClick() {
    run_->run(memoLines(shMemo));
    showState();
}

void Tshell::shResetClick() {
    // The run is reset before the output is put back to its heading, so nothing said during the
    // reset stays on view.
    run_->reset();
    watchMemo->setPlainText(QStringLiteral("Output Window"));
    showState();
}

void Tshell::shTimerTimer() {
    (void)run_->tick();
    showState();
}

void Tshell::stopTimer() {
    // Stopping changes neither the Run state nor the read counts: a script stopped midway keeps
    // Run disabled until the shell's Reset, and the label goes on naming a line whose reply is
    // still owed.
    run_->stopTimer();
    showState();
}

void Tshell::watchMemoDblClick() { watchMemo->clear(); }

void Tshell::shLoadClick() {
    const std::optional<std::string> path = OpenFileOf(kScriptFolder, "Open", kShellOpenFilter);
    if (!path) return;
    std::vector<std::string> lines;
    // A file that cannot be read leaves the editor's text as it was.
    if (!LoadShellScript(*path, lines)) return;
    QStringList list;
    for (const std::string& l : lines) list << QString::fromStdString(l);
    shMemo->setPlainText(list.join(QLatin1Char('\n')));
}

// The extension test looks for a dot only after the last slash: "v1.2/run" becomes "v1.2/run.Txt",
// while "run.log" is kept. With no slash, npos + 1 wraps to 0 and the whole name is searched.
void Tshell::shSaveClick() {
    std::optional<std::string> path = SaveFileOf(kScriptFolder, "Save As", kShellSaveFilter);
    if (!path) return;
    // The dialog's default extension.
    if (path->find('.', path->find_last_of('/') + 1) == std::string::npos) *path += ".Txt";
    if (!SaveShellScript(*path, memoLines(shMemo)))
        ShowMessageText("Can't save " + *path, "Error", mb::Ok | mb::IconError);
}

}  // namespace zep::automation

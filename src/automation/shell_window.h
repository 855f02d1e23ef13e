// Tshell, the "Script" window: the script memo, the output window, Load, Save,
// Reset and Run, and the 500 ms timer that runs one line per tick. The window only
// shows the shell core (shell.h) and hands it the user's presses.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>

#include "automation/shell.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace zep::regmem {
class RegAccess;
}

namespace zep::automation {

class Tshell : public QWidget {
    Q_OBJECT
public:
    // registers: Register Access's service; nullptr: a service of the window's own.
    Tshell(link::Link& link, regmem::Registers* registers, QWidget* parent = nullptr);
    ~Tshell() override;

    // Step 2 of each tick: the Memory Dump window's running flag.
    void setClearDumpRunning(std::function<void()> f) { run_->setClearDumpRunning(std::move(f)); }

    // ---- handlers ----
    void shDoneClick();
    void shResetClick();
    void shLoadClick();
    void shSaveClick();
    void shTimerTimer();
    void watchMemoDblClick();
    // The main window's Reset and a COM port change.
    void stopTimer();

    ShellRun& core() { return *run_; }

    // Controls, by the form's names.
    QLabel* usage = nullptr;
    QPlainTextEdit* shMemo = nullptr;
    QPlainTextEdit* watchMemo = nullptr;
    QPushButton* shLoad = nullptr;
    QPushButton* shSave = nullptr;
    QPushButton* shReset = nullptr;
    QPushButton* shDone = nullptr;
    QTimer* shTimer = nullptr;
    // What the run waits for (a read's reply), empty while nothing is awaited.
    QLabel* lbWaiting = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showState();

    std::unique_ptr<regmem::RegAccess> ownAccess_;
    std::unique_ptr<regmem::Registers> ownRegisters_;
    std::unique_ptr<ShellRun> run_;
};

// The dialog filters, as the form gives them.
extern const char* const kShellOpenFilter;
extern const char* const kShellSaveFilter;

}  // namespace zep::automation

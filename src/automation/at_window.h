// TATForm, the Auto Test window: load, save, run and stop auto-test scripts over
// the interpreter core, switch the firmware's key reports, and record the keys
// pressed on the board's remote. The window turns its controls' events into core
// calls; the interpreter, the key recording and the log files are the core's.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "automation/at_board.h"
#include "automation/atlog.h"
#include "automation/interpreter.h"
#include "automation/keyrecord.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace zep::at {

class TATForm : public QWidget, private AtListener {
    Q_OBJECT
public:
    explicit TATForm(regmem::RegPanel& panel, QWidget* parent = nullptr);
    ~TATForm() override;

    // The window that owns the panel: once it is gone, the panel is not touched again.
    void setPanelOwner(QObject* owner) {
        panelOwner_ = owner;
        panelOwned_ = true;
    }
    // The main window's Reset (ResBtn runs it before switching the key reports).
    void setResetHandler(std::function<void()> f) { reset_ = std::move(f); }

    // Handlers, by the form's names.
    void BtnLoadClick();
    void SaveFileBtnClick();
    void BtnScriptClick();
    void ResBtnClick();
    void ReadKeyBtnClick();
    void CloseBtnClick();
    void ATWorkTimerTimer();
    void IRTimerTimer();
    // A key code the board reported while keys are read.
    void KeyArrived(int code);

    AtInterpreter& interpreter() { return interp_; }
    // The list box's lines as they show (loaded lines without their newline).
    QStringList listLines() const;

    QListWidget* CmdListBox = nullptr;
    QPlainTextEdit* MsgMemo = nullptr;
    QPushButton* BtnLoad = nullptr;
    QPushButton* BtnScript = nullptr;
    QPushButton* CloseBtn = nullptr;
    QPushButton* ReadKeyBtn = nullptr;
    QPushButton* ResBtn = nullptr;
    QPushButton* SaveFileBtn = nullptr;
    QLineEdit* RandEdit = nullptr;
    QTimer* ATWorkTimer = nullptr;
    QTimer* IRTimer = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // AtListener
    void message(const std::string& line) override;
    void selectLine(int index) override;
    void timerChanged() override;
    void finished() override;
    void readValueShown(const std::string& text) override;

    void FormClose();
    void addListLine(const std::string& line);
    void syncWorkTimer();

    regmem::RegPanel& panel_;
    PanelBoard board_;
    AtInterpreter interp_;
    AtLog log_;
    AtLog readKeyLog_;
    std::unique_ptr<KeyRecorder> recorder_;
    // The list box's lines with their newlines, as Save Script writes them.
    std::vector<std::string> lines_;
    QTimer* tmRegisters_ = nullptr;  // the register service's sends and time-outs
    std::function<void()> reset_;
    QPointer<QObject> panelOwner_;
    bool panelOwned_ = false;
};

}  // namespace zep::at

// TfLog, the Log window: what the board prints, transparent and debug talk, the
// stop/resume of the firmware's printing and the dated log files.
#pragma once

#include <QWidget>
#include <chrono>
#include <functional>
#include <string>

#include "common/settings.h"
#include "logwin/loglines.h"
#include "logwin/logmemo.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
namespace zep {
class TSpeedButton;
}
namespace zep::link {
class Link;
}

namespace zep::logwin {

class TfLog : public QWidget {
    Q_OBJECT
public:
    // Runs FormCreate: the log folder becomes the current directory and the log is opened.
    explicit TfLog(zep::Settings& settings, QWidget* parent = nullptr);
    ~TfLog() override;
    // Small, so that the main window keeps the size of its table with this window in it.
    QSize minimumSizeHint() const override { return {160, 100}; }

    // Also tells the link the current packet mode, and watches its prints and traffic.
    void setLink(zep::link::Link* link);
    // The main window's Reset, run when transparent mode ends.
    void setResetHandler(std::function<void()> reset) { reset_ = std::move(reset); }
    // The Quit button: closes the log file.
    void closeLog();
    // The width the tool bar row needs to show every control whole.
    int toolBarWidth() const;
    // Buttons from TimeStamp and DisableErase (the main window's show handler).
    void applySettings();

    // Off while "Transparent " or "Enable Debug" is ticked; the link is told each change.
    bool packetMode() const { return packetMode_; }
    bool debugMode() const { return debugMode_; }
    bool timeStamp() const;
    // The print stamp's time: the header's form (LongTimeText).
    std::string longTimeText(std::chrono::system_clock::time_point t) const;
    bool saveToFile() const;
    // Adds a line to the memo; toFile also writes it to the log file (when open).
    void addLine(const std::string& line, bool toFile);
    // The lines formed from the link's events, with this window's check boxes.
    LogFeed& logFeed() { return feed_; }

    // Handlers.
    void FormCreate();
    void meLogDblClick();
    void btnToFileClick();
    void btnStopLogClick();
    void btnTimeStampClick();
    void DisableEraseClick();
    void cbTranModeClick();
    void btnSendClick();
    void EnableDebugClick();
    void vDebugSendClick();

    // Controls.
    TLogMemo* meLog = nullptr;
    zep::TSpeedButton* btnStopLog = nullptr;
    zep::TSpeedButton* btnTimeStamp = nullptr;
    zep::TSpeedButton* btnToFile = nullptr;
    zep::TSpeedButton* DisableErase = nullptr;
    QCheckBox* cbTranMode = nullptr;
    QLineEdit* eStr = nullptr;
    QPushButton* btnSend = nullptr;
    QCheckBox* EnDebug = nullptr;
    QLineEdit* DebugEdit = nullptr;
    QCheckBox* DebugHex = nullptr;
    QPushButton* DebugSend = nullptr;

private:
    void setPacketMode(bool on);
    void buildControls();
    void setTransparentControls(bool on);
    void setDebugControls(bool on);
    void setDebugMode(bool on);

    zep::Settings& settings_;
    zep::link::Link* link_ = nullptr;
    std::function<void()> reset_;
    bool packetMode_ = true;
    bool debugMode_ = false;
    LogFeed feed_;
};

// The locale's long time of t without a time zone: the time of the log header
// and of every print line's time stamp, so that both read alike.
std::string LongTimeText(std::chrono::system_clock::time_point t);

// The header's time and date: LongTimeText and the locale's short date.
std::string LogStartLine(std::chrono::system_clock::time_point now);

}  // namespace zep::logwin

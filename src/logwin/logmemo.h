// TLogMemo: a read-only memo that keeps at most MaxLines lines (trimmed on a
// timer, not per line, so a flood of lines costs one removal per tick) and copies
// the lines it is given to the run's log file.
#pragma once

#include <QPlainTextEdit>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <string>
#include <string_view>

#include "logwin/logfile.h"

namespace zep::logwin {

class TLogMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    // Creating the memo takes the run's start time and prepares the log folder
    // in programFolder (ProgramFolder() when empty).
    explicit TLogMemo(QWidget* parent = nullptr, const std::string& programFolder = {});
    ~TLogMemo() override;

    int MaxLines() const { return maxLines_; }
    void setMaxLines(int n) { maxLines_ = n; }
    int CheckTimeout() const { return checkTimeout_; }
    void setCheckTimeout(int ms);
    const std::string& FileName() const { return fileName_; }
    void setFileName(const std::string& name) { fileName_ = name; }
    bool FileAppend() const { return fileAppend_; }
    void setFileAppend(bool on) { fileAppend_ = on; }
    int keepDays() const { return store_->keepDays(); }
    void setKeepDays(int days) { store_->setKeepDays(days); }

    // Makes the log folder the process's current directory.
    void enterLogFolder();

    // Appends the line to the memo; toFile also writes it to the log file when open.
    void addLine(std::string_view line, bool toFile = true);
    // Lines kept while the log is closed (MaxLines applies while it is open).
    static constexpr int kUnsavedMaxLines = 20000;

    // Purges old files and opens the run's file (when FileName is set).
    void openLog();
    // Closes the file; the memo then keeps up to kUnsavedMaxLines lines.
    void closeLog();
    void clearLog();

    bool logOpen() const { return logOpen_; }
    bool fileOpen() const { return store_->isOpen(); }
    bool trimTimerActive() const { return trimTimer_.isActive(); }
    // The trim timer's step: lines above the limit go from the top in one edit.
    void trimTick();
    // Moves the lines added since the last pass into the document.
    void flushPending();
    // Lines in the memo (an empty memo has none).
    int lineCount() const;
    std::string lineAt(int index) const;
    std::string logFilePath() const { return store_->filePath(fileName_); }
    LogFileStore& store() { return *store_; }

signals:
    void doubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    void reportFileError(const LogResult& r);

    std::unique_ptr<LogFileStore> store_;
    QTimer trimTimer_;
    int maxLines_ = 100;
    int checkTimeout_ = 200;
    std::string fileName_;
    bool fileAppend_ = true;
    bool logOpen_ = false;
    bool hasLines_ = false;
    QStringList pending_;  // added lines not yet in the document
    bool flushQueued_ = false;
};

}  // namespace zep::logwin

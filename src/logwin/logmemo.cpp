#include "logwin/logmemo.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

#include "common/progfolder.h"
#include "logwin/memorules.h"
#include "platform/dialogs.h"

namespace zep::logwin {

TLogMemo::TLogMemo(QWidget* parent, const std::string& programFolder)
    : QPlainTextEdit(parent),
      store_(std::make_unique<LogFileStore>(programFolder.empty() ? ProgramFolder() : programFolder)) {
    setReadOnly(true);
    // Programmatic appends would otherwise pile up in the undo stack for ever.
    setUndoRedoEnabled(false);
    trimTimer_.setInterval(checkTimeout_);
    connect(&trimTimer_, &QTimer::timeout, this, &TLogMemo::trimTick);
    // The trim runs whether the log is open or not: with the file closed it keeps
    // many more lines (nothing on screen is saved elsewhere), but a board that never
    // stops printing still cannot grow the memo without bound.
    trimTimer_.start();
    // A failure here shows when the log is opened.
    (void)store_->prepareFolder();
}

TLogMemo::~TLogMemo() { closeLog(); }

void TLogMemo::setCheckTimeout(int ms) {
    checkTimeout_ = ms;
    trimTimer_.setInterval(ms > 0 ? ms : 200);
}

void TLogMemo::enterLogFolder() { (void)store_->enterFolder(); }

void TLogMemo::addLine(std::string_view line, bool toFile) {
    // Lines reach the document once per pass of the event loop, as one edit:
    // every edit lays out and scrolls the view, which per line would cost more
    // than a flooding board leaves time for.
    for (std::string_view piece : SplitMemoLines(line))
        pending_.push_back(QString::fromLatin1(piece.data(), static_cast<qsizetype>(piece.size())));
    if (!flushQueued_) {
        flushQueued_ = true;
        QTimer::singleShot(0, this, &TLogMemo::flushPending);
    }
    if (toFile && store_->isOpen()) {
        const LogResult r = store_->addLine(line);
        if (!r.ok) {
            // One box, not one per line: the file is given up until the log is reopened.
            store_->close();
            reportFileError(r);
        }
    }
}

void TLogMemo::openLog() {
    const LogResult r = store_->open(fileName_, fileAppend_);
    logOpen_ = true;
    if (!r.ok) reportFileError(r);
}

void TLogMemo::closeLog() {
    store_->close();
    logOpen_ = false;
}

void TLogMemo::clearLog() {
    pending_.clear();
    clear();
    hasLines_ = false;
}

void TLogMemo::flushPending() {
    flushQueued_ = false;
    if (pending_.isEmpty()) return;
    QScrollBar* bar = verticalScrollBar();
    const bool follow = bar->value() == bar->maximum();
    QString text = pending_.join(QChar(u'\n'));
    // The first line goes into the empty document's own block, so that an empty
    // first line still counts as a line.
    if (hasLines_) text.prepend(QChar(u'\n'));
    pending_.clear();
    hasLines_ = true;
    QTextCursor c(document());
    c.beginEditBlock();
    c.movePosition(QTextCursor::End);
    c.insertText(text);
    c.endEditBlock();
    if (follow) bar->setValue(bar->maximum());
}

int TLogMemo::lineCount() const {
    return (hasLines_ ? document()->blockCount() : 0) + static_cast<int>(pending_.size());
}

std::string TLogMemo::lineAt(int index) const {
    const int inDocument = hasLines_ ? document()->blockCount() : 0;
    if (index >= inDocument) {
        const qsizetype i = index - inDocument;
        return i < pending_.size() ? pending_[i].toStdString() : std::string();
    }
    const QTextBlock b = document()->findBlockByNumber(index);
    return b.isValid() ? b.text().toStdString() : std::string();
}

void TLogMemo::trimTick() {
    flushPending();
    const int excess = LinesToTrim(lineCount(), logOpen_ ? maxLines_ : std::max(maxLines_, kUnsavedMaxLines));
    if (excess <= 0) return;
    QTextDocument* doc = document();
    const QTextBlock firstKept = doc->findBlockByNumber(excess);
    QTextCursor c(doc);
    c.beginEditBlock();
    c.setPosition(0);
    c.setPosition(firstKept.position(), QTextCursor::KeepAnchor);
    c.removeSelectedText();
    c.endEditBlock();
}

void TLogMemo::mouseDoubleClickEvent(QMouseEvent* e) {
    QPlainTextEdit::mouseDoubleClickEvent(e);
    emit doubleClicked();
}

void TLogMemo::reportFileError(const LogResult& r) {
    zep::dialogs().message(r.error, "Error", zep::mb::Ok | zep::mb::IconError);
}

}  // namespace zep::logwin

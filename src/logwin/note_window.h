// TfNote, the Note window: a raw traffic monitor, one line of hexadecimal bytes
// per block written to or read from the port while it is open.
#pragma once

#include <QPlainTextEdit>
#include <QWidget>

#include "common/settings.h"
#include "link/events.h"

namespace zep::link {
class Link;
}

namespace zep::logwin {

// The editable memo; double-click empties it.
class TNoteMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    using QPlainTextEdit::QPlainTextEdit;
signals:
    void doubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent* e) override;
};

class TfNote : public QWidget {
    Q_OBJECT
public:
    // Created hidden and not recording.
    explicit TfNote(zep::Settings& settings, QWidget* parent = nullptr);

    // The "Note" menu item: recording on, window shown.
    void showRecording();

    // Records the link's wire traffic from now on (nullptr: no link).
    void watch(zep::link::Link* link);
    // Nothing is recorded while the recording switch is off.
    void RecordTraffic(const std::uint8_t* bytes, std::size_t n, bool received);

    void FormClose();
    void MemoNoteDblClick();

    std::string lineAt(int index) const;
    int lineCount() const;

    TNoteMemo* MemoNote = nullptr;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void appendLine(const std::string& line);
    void emptyMemo();

    zep::Settings& settings_;
    // The memo starts with one empty line; once emptied it starts bare.
    bool leadingEmptyLine_ = true;
    zep::link::Subscription subscription_;
};

}  // namespace zep::logwin

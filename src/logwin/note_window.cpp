#include "logwin/note_window.h"

#include <QCloseEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include "link/link.h"
#include "logwin/notefmt.h"

namespace zep::logwin {

void TNoteMemo::mouseDoubleClickEvent(QMouseEvent* e) {
    QPlainTextEdit::mouseDoubleClickEvent(e);
    emit doubleClicked();
}

TfNote::TfNote(zep::Settings& settings, QWidget* parent) : QWidget(parent, Qt::Window), settings_(settings) {
    setWindowTitle(QStringLiteral("Note"));
    // A window of its own, but not one that keeps the program running: closing
    // the main window ends the event loop while the Note window is still open.
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(696, 480);
    MemoNote = new TNoteMemo(this);
    MemoNote->setObjectName(QStringLiteral("MemoNote"));
    // Recorded traffic is not the user's typing: keep it out of the undo stack.
    MemoNote->setUndoRedoEnabled(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(MemoNote);
    connect(MemoNote, &TNoteMemo::doubleClicked, this, &TfNote::MemoNoteDblClick);
    hide();
}

void TfNote::showRecording() {
    settings_.noteRecording = true;
    show();
    raise();
    activateWindow();
}

void TfNote::watch(zep::link::Link* link) {
    subscription_.reset();
    if (!link) return;
    subscription_ = link->subscribe([this](const zep::link::LinkEvent& e) {
        const auto* t = std::get_if<zep::link::TrafficEvent>(&e);
        if (t && t->kind == zep::link::TrafficKind::Wire)
            RecordTraffic(t->bytes, t->n, t->direction == zep::link::Direction::Received);
    });
}

void TfNote::RecordTraffic(const std::uint8_t* bytes, std::size_t n, bool received) {
    if (!settings_.noteRecording) return;
    for (const std::string& line : FormatNoteLines(bytes, n, received)) appendLine(line);
}

void TfNote::FormClose() {
    settings_.noteRecording = false;
    emptyMemo();
}

void TfNote::MemoNoteDblClick() { emptyMemo(); }

void TfNote::closeEvent(QCloseEvent* e) {
    FormClose();
    e->accept();
}

void TfNote::emptyMemo() {
    MemoNote->clear();
    leadingEmptyLine_ = false;
}

void TfNote::appendLine(const std::string& line) {
    const QString text = QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size()));
    if (leadingEmptyLine_ && MemoNote->document()->isEmpty()) {
        // Keep the memo's first, empty line above the first record.
        QTextCursor c(MemoNote->document());
        c.movePosition(QTextCursor::End);
        c.insertBlock();
        c.insertText(text);
        return;
    }
    MemoNote->appendPlainText(text);
}

int TfNote::lineCount() const {
    const QTextDocument* doc = MemoNote->document();
    return doc->isEmpty() ? 0 : doc->blockCount();
}

std::string TfNote::lineAt(int index) const {
    const QTextBlock b = MemoNote->document()->findBlockByNumber(index);
    return b.isValid() ? b.text().toStdString() : std::string();
}

}  // namespace zep::logwin

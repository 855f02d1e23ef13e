// TfFlash's files: the image and backup names (Browse, the recent list, a drop),
// the end address, Compare, Check Sum and Save Log.
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QUrl>

#include <sys/stat.h>

#include "common/zepbase.h"
#include "flash/flash_window.h"
#include "flash/flashrw.h"
#include "platform/dialogs.h"

namespace zep::flash {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }
std::string ss(const QString& s) { return s.toStdString(); }

// Captions and patterns alternate between the bars, so this string offers three choices.
constexpr const char* kOpenFilter = "Bin files (*bin)|*.bin|axf files (*.*)|*.axf|All files (*.*)|*.*";
constexpr const char* kSaveFilter = "Bin files (*.bin)|*.bin|All  files (*.*)|*.*";
constexpr const char* kLogFilter = "Text files (*.txt)|*.txt|All files (*.*)|*.*";
// The folders the file dialogs start in, one per kind of file.
constexpr const char* kImageFolder = "Image";
constexpr const char* kBackupFolder = "Backup";
constexpr const char* kLogFolder = "FlashLog";

// stat() follows symbolic links, so a link to a file passes; a folder, a device or a missing name
// does not.
bool isRegularFile(const std::string& name) {
    struct stat st {};
    return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// ---- Files -------------------------------------------------------------------

void TfFlash::setImageName(const std::string& name) {
    // Set first, because RecomputeEnd() below measures the file named here.
    eBinName->setText(qs(name));
    RecentNames items = recentNames();
    PushRecent(items, name);
    {
        // Rewriting the selected row also replaces the edit text, so the name is put in last.
        // Signals are blocked for this scope only, which keeps listeners from seeing the list half
        // changed.
        const QSignalBlocker block(cbBinName);
        for (int i = 0; i < 4; ++i) cbBinName->setItemText(i, qs(items[static_cast<std::size_t>(i)]));
        cbBinName->setEditText(qs(name));
    }
    if (flashLen->isEnabled()) RecomputeEnd();
}

RecentNames TfFlash::recentNames() const {
    RecentNames items;
    for (int i = 0; i < 4 && i < cbBinName->count(); ++i)
        items[static_cast<std::size_t>(i)] = ss(cbBinName->itemText(i));
    return items;
}

void TfFlash::btnBrowseClick() {
    const auto name = OpenFileOf(kImageFolder, "Load Bin file", kOpenFilter);
    if (name) setImageName(*name);
}

void TfFlash::btnBrowseBakClick() {
    const auto name = SaveFileOf(kBackupFolder, "Backup file", kSaveFilter);
    if (name) eBakName->setText(qs(*name));
}

void TfFlash::cbBinNameSelect(int index) {
    // Ignores -1, the combo's index for no selection, and rows past the four slots.
    if (index < 0 || index >= 4) return;
    RecentNames items = recentNames();
    // A copy, not a reference into items, because PromoteRecent() works on items and the name is
    // needed again below.
    const std::string chosen = items[static_cast<std::size_t>(index)];
    PromoteRecent(items, chosen);
    const QSignalBlocker block(cbBinName);
    for (int i = 0; i < 4; ++i) cbBinName->setItemText(i, qs(items[static_cast<std::size_t>(i)]));
    cbBinName->setCurrentIndex(0);
    cbBinName->setEditText(qs(chosen));
}

void TfFlash::dragEnterEvent(QDragEnterEvent* event) {
    // Qt sends no drop event unless the drag is accepted here. Only the first URL counts, as in
    // dropEvent().
    if (event->mimeData()->hasUrls() && !event->mimeData()->urls().isEmpty() &&
        event->mimeData()->urls().first().isLocalFile())
        event->acceptProposedAction();
}

void TfFlash::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty() || !urls.first().isLocalFile()) return;
    setImageName(ss(urls.first().toLocalFile()));
    event->acceptProposedAction();
}

void TfFlash::RecomputeEnd() {
    const std::uint32_t size = FileSizeOf(ss(eBinName->text()));
    // Without a size the end edit keeps its text.
    if (size == kNoValue) return;
    flashLen->setText(qs(RecomputedEndText(size, ss(flashSA->text()))));
}

// A changed text sends textChanged, so an enabled start edit also gets its end recomputed.
void TfFlash::setStartText(std::uint32_t value) { flashSA->setText(qs(AddressEditText(value))); }

void TfFlash::flashSAChange() {
    // While the start edit is disabled, code can rewrite it without moving the end. RecomputeEnd()
    // writes only flashLen, so this does not call itself again.
    if (flashSA->isEnabled()) RecomputeEnd();
}

void TfFlash::offerCompare() {
    const std::string image = ss(cbBinName->currentText());
    // The offer is optional, so an unusable image or backup name ends it without a message.
    if (image.empty() || !isRegularFile(image)) return;
    BackupName backup;
    if (!ParseBackupName(ss(eBakName->text()), backup)) return;
    if (dialogs().message("The backup is done. Compare it with " + image + "?", "Zeptool",
                          mb::OkCancel | mb::IconQuestion) != id::Ok)
        return;
    std::vector<std::string> lines;
    // backup.file is the name parsed from the edit, whereas btnCompareClick() passes the edit's
    // raw text.
    const CompareOutcome out =
        CompareImageFiles(image, backup.file, [&lines](const std::string& l) { lines.push_back(l); });
    if (!out.message.empty()) dialogs().message(out.message, out.caption, mb::Ok);
    appendLines(lines);
}

void TfFlash::btnCompareClick() {
    std::vector<std::string> lines;
    const CompareOutcome out = CompareImageFiles(ss(cbBinName->currentText()), ss(eBakName->text()),
                                                 [&lines](const std::string& l) { lines.push_back(l); });
    // The message comes first; the collected lines reach the memo once it has been answered.
    if (!out.message.empty()) dialogs().message(out.message, out.caption, mb::Ok);
    appendLines(lines);
}

void TfFlash::btnCheckSumClick() {
    const std::string name = ss(cbBinName->currentText());
    std::uint16_t sum = 0;
    // sum is used only after success; a failure shows the message and logs nothing.
    if (!ImageCheckSum(name, sum)) {
        dialogs().message("Fail to open file: " + name, "Error", mb::Ok | mb::IconError);
        return;
    }
    log(CheckSumLine(name, sum));
}

void TfFlash::btnSaveLogClick() {
    const auto name = SaveFileOf(kLogFolder, "Save log", kLogFilter);
    if (!name) return;
    std::string text = ss(meFLog->toPlainText());
    // toPlainText() has breaks only between lines, so the last line is ended here. An empty log is
    // written as an empty file.
    if (!text.empty()) text += '\n';
    if (!WriteWholeFile(*name, text.data(), text.size()))
        dialogs().message(CantOpenFileText(*name), "Error", mb::Ok | mb::IconError);
}

}  // namespace zep::flash

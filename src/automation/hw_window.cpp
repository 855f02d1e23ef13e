/*
 * Shows up to twenty rows of name, answer and button, and passes clicks on to the HwInfo core it
 * owns. The core calls back through the HwView methods to paint answers, while the rows shown
 * follow the core's current configuration. That configuration is read again whenever the program
 * shows the window, and Load can replace it until then. Rows are counted from 1 towards the core
 * and from 0 in the widget arrays.
 */
#include "automation/hw_window.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

#include "common/progfolder.h"
#include "common/zepbase.h"
#include "platform/dialogs.h"

namespace zep::automation {

const char* const kHwConfigFilter = "Config File (*.cfg)|*.cfg|Any File (*.*)|*.*";

namespace {

// Two columns: odd rows on the left, even rows on the right, pairs 32 pixels apart.
constexpr int kColumnLeft[2] = {8, 300};
constexpr int kRowTop = 8;
constexpr int kRowPitch = 32;

// Changes the Text role alone; the Base role stays as it is, which hideAnswer and clearAll need as
// the colour to hide text in.
void paintText(QLineEdit* edit, const QColor& colour) {
    QPalette p = edit->palette();
    p.setColor(QPalette::Text, colour);
    edit->setPalette(p);
}

}  // namespace

TfHW::TfHW(link::Link& link, QWidget* parent) : QWidget(parent), hw_(link) {
    setWindowTitle(QStringLiteral("RS232 HW_Infor"));
    setObjectName(QStringLiteral("fHW"));
    resize(592, 40 + 10 * kRowPitch + 40);
    // All twenty rows are created once and later just shown or hidden. Row 4, for example, has i =
    // 3 and so lands at x = 300, y = 8 + 1 * 32 = 40.
    for (int i = 0; i < kHwRows; ++i) {
        const int x = kColumnLeft[i % 2];
        const int y = kRowTop + (i / 2) * kRowPitch;
        const QString n = QString::number(i + 1);
        auto* label = new QLabel(this);
        label->setObjectName(QStringLiteral("Label") + n);
        label->setGeometry(x, y + 4, 90, 18);
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QStringLiteral("Edit") + n);
        edit->setReadOnly(true);
        edit->setGeometry(x + 94, y, 120, 22);
        auto* b = new QPushButton(QStringLiteral("Update"), this);
        b->setObjectName(QStringLiteral("Button") + n);
        b->setGeometry(x + 220, y, 60, 22);
        connect(b, &QPushButton::clicked, this, [this, i] { Button1Click(i + 1); });
        labels[static_cast<std::size_t>(i)] = label;
        edits[static_cast<std::size_t>(i)] = edit;
        buttons[static_cast<std::size_t>(i)] = b;
    }
    const int bottom = kRowTop + 10 * kRowPitch + 8;
    btn_UpdateAll = new QPushButton(QStringLiteral("Update   All"), this);
    btn_UpdateAll->setObjectName(QStringLiteral("btn_UpdateAll"));
    btn_UpdateAll->setGeometry(8, bottom, 100, 25);
    btn_Load = new QPushButton(QStringLiteral("Load"), this);
    btn_Load->setObjectName(QStringLiteral("btn_Load"));
    btn_Load->setGeometry(116, bottom, 75, 25);
    connect(btn_UpdateAll, &QPushButton::clicked, this, [this] { btn_UpdateAllClick(); });
    connect(btn_Load, &QPushButton::clicked, this, [this] { btn_LoadClick(); });

    // Creation: nothing awaited, no rows, edits empty, commands zeroed.
    HwConfig none;
    hw_.setConfig(none);
    // The view is set after the widgets exist, because its callbacks index edits without a null
    // check.
    hw_.setView(this);
    configPath_ = ProgramFolder() + "HWConfig.cfg";
    showRows();
}

// Detaches the view before hw_ and the child widgets go, so the core cannot call into a window
// half destroyed.
TfHW::~TfHW() { hw_.setView(nullptr); }

// A spontaneous event comes from the window system, such as a restore after minimizing; it must
// not reload the file and wipe the answers.
void TfHW::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) FormShow();
}

// An empty file still counts as read and gives a configuration without rows. On failure the core
// keeps the configuration it had.
bool TfHW::readConfig(const std::string& path) {
    ByteBuffer buffer;
    if (ReadWholeFile(path, buffer) != 1) return false;
    const std::string text = buffer.data()
                                 ? std::string(reinterpret_cast<const char*>(buffer.data()), buffer.size())
                                 : std::string();
    hw_.setConfig(ParseHwConfig(text));
    return true;
}

// Falls back to the built-in single row when the file cannot be read. A file picked with Load is
// not remembered in configPath_, so the next show returns to the configured one.
void TfHW::FormShow() {
    if (!readConfig(configPath_)) hw_.setConfig(DefaultHwConfig());
    for (QLineEdit* e : edits) e->clear();
    showRows();
}

void TfHW::showRows() {
    const int count = hw_.config().rowCount;
    for (int i = 0; i < kHwRows; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const bool shown = i < count;
        labels[k]->setText(QString::fromStdString(hw_.config().names[k]));
        labels[k]->setVisible(shown);
        edits[k]->setVisible(shown);
        buttons[k]->setVisible(shown);
    }
}

void TfHW::btn_LoadClick() {
    const std::optional<std::string> path = dialogs().openFile("Open", kHwConfigFilter, ProgramFolder());
    if (!path) return;
    if (!readConfig(*path)) {
        ShowMessageText("Fail to Open config file!", "Zeptool", mb::Ok);
        return;
    }
    showRows();
}

// Busy and NoRow are passed over in silence; a wrong chip is the one result the user is told
// about.
void TfHW::Button1Click(int button) {
    if (hw_.update(button) == HwInfo::UpdateResult::NotZp6610)
        ShowMessageText("The function support zp6610 only!", "Infor", mb::Ok);
}

void TfHW::btn_UpdateAllClick() { (void)hw_.updateAll(); }

void TfHW::showAnswer(int row, const std::string& text) {
    QLineEdit* e = edits[static_cast<std::size_t>(row - 1)];
    paintText(e, Qt::red);
    e->setText(QString::fromStdString(text));
}

// The old text stays in the edit, painted in its own background colour, until showAnswer makes it
// red again.
void TfHW::hideAnswer(int row) {
    QLineEdit* e = edits[static_cast<std::size_t>(row - 1)];
    paintText(e, e->palette().color(QPalette::Base));
}

void TfHW::clearAll() {
    for (QLineEdit* e : edits) {
        e->clear();
        paintText(e, e->palette().color(QPalette::Base));
    }
}

}  // namespace zep::automation

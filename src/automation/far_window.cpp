/*
 * Builds a window of buttons for the keys of an IR configuration file and writes a clicked key
 * into two variables of the firmware. The position of a key in keys_ ties the parts together: the
 * constructor uses it to place the button and to build its object name, and sbtnClick reads it
 * back from that name to find the key again. The radio group changes nothing but the captions.
 * Refused and sent keys are listed in the read-only memo.
 */
#include "automation/far_window.h"

#include <QGroupBox>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QToolButton>

#include "automation/at_board.h"
#include "common/zepbase.h"
#include "platform/qt/radiogroup.h"

namespace zep::at {

namespace {

// Handed to each of the two writes of a click on its own, not shared between them.
constexpr int kWriteTimeoutMs = 5000;

QString q(const std::string& s) { return QString::fromLocal8Bit(s.data(), static_cast<int>(s.size())); }

}  // namespace

TfFar::TfFar(regmem::RegPanel& panel, const std::string& irCfgPath, QWidget* parent)
    : QWidget(parent, Qt::Window), panel_(panel), keys_(LoadIrCfg(irCfgPath)) {
    setObjectName("fFar");
    setWindowTitle("Remote Controller");
    auto group = [this](const char* name, const char* caption, int left, int width) {
        auto* g = new QGroupBox(caption, this);
        g->setObjectName(name);
        g->setGeometry(left, 8, width, 84);
        return g;
    };
    BoxNum = group("BoxNum", "Number", 8, 344);
    BoxDirect = group("BoxDirect", "Direct", 360, 168);
    BoxPlay = group("BoxPlay", "Play", 536, 312);
    MemoRes = new QPlainTextEdit(this);
    MemoRes->setObjectName("MemoRes");
    MemoRes->setReadOnly(true);
    MemoRes->setGeometry(8, 100, 200, 420);
    OptionGup = new TRadioGroup("OptionGup", this);
    OptionGup->setObjectName("OptionGup");
    OptionGup->setItems({"Key Value", "Macro name", "Caption"});
    OptionGup->move(8, 528);
    OptionGup->setGroupWidth(200);
    PageKey = new QTabWidget(this);
    PageKey->setObjectName("PageKey");
    PageKey->setGeometry(216, 100, 880, 740);
    // The sheets start without a parent; addTab below hands them to the tab widget, which then
    // owns them.
    SheetNormal = new QWidget;
    SheetNormal->setObjectName("SheetNormal");
    SheetVirtual = new QWidget;
    SheetVirtual->setObjectName("SheetVirtual");
    PageKey->addTab(SheetNormal, "Normal Key");
    PageKey->addTab(SheetVirtual, "Virtual Key");
    resize(1104, 848);

    const std::vector<ButtonPlace> places = LayoutRemoteButtons(static_cast<int>(keys_.size()));
    for (std::size_t i = 0; i < places.size(); ++i) {
        const ButtonPlace& p = places[i];
        // Indexed by the numeric value of p.group, so the order here has to follow the order of
        // those values.
        QWidget* parentOf[] = {BoxNum, BoxDirect, BoxPlay, SheetNormal, SheetVirtual};
        auto* b = new QToolButton(parentOf[static_cast<int>(p.group)]);
        // The name carries i, so renaming a button would send its click to another key or to none.
        b->setObjectName(q(RemoteButtonName(static_cast<int>(i))));
        b->setGeometry(p.left, p.top, p.width, ButtonPlace::kHeight);
        b->setToolTip(q(RemoteButtonHint(keys_[i])));
        b->setAutoRaise(true);
        connect(b, &QToolButton::clicked, this, [this, b] { sbtnClick(b); });
        buttons_.push_back(b);
    }
    connect(OptionGup, &TRadioGroup::clicked, this, &TfFar::OptionGupClick);
    OptionGup->setItemIndex(1);
    OptionGupClick(1);
    PageKey->setCurrentIndex(0);
}

// buttons_ and keys_ run in parallel: entry i of one belongs to entry i of the other.
void TfFar::OptionGupClick(int index) {
    for (std::size_t i = 0; i < buttons_.size(); ++i)
        buttons_[i]->setText(q(RemoteButtonLabel(keys_[i], index)));
}

void TfFar::sbtnClick(QToolButton* button) {
    if (!panel_.MapLoaded()) return;
    const int index = RemoteButtonIndex(button->objectName().toStdString());
    if (index < 0 || static_cast<std::size_t>(index) >= keys_.size()) return;
    const RemoteKey& key = keys_[static_cast<std::size_t>(index)];
    std::uint32_t data = 0;
    if (!ParseHexDigits(RemoteKeyData(key), data)) {
        MemoRes->appendPlainText(q("IR Key '" + key.keyValue + "' is not a hexadecimal key value"));
        return;
    }
    // The key goes first and the flag second, so a failed first write does not announce a key.
    if (!WriteFirmwareVariable(panel_, "_bIRKey0", data, kWriteTimeoutMs)) return;
    (void)WriteFirmwareVariable(panel_, "_fgIRKeyValid", 1, kWriteTimeoutMs);
    MemoRes->appendPlainText(q("IR Key '" + key.keyValue + "' is sent"));
}

}  // namespace zep::at

/*
 * Builds and runs the main frame: the tool row, the menus and an MDI area that holds the tool
 * windows. Choosing a family sends its chip kind to the link, then applies the profile to the tool
 * row, the caption, the registered hooks and the window size; choosing a tool sets activeTool_,
 * the baud rate and the size. The link and the settings record are shared with the other windows,
 * and the Flash Upgrade, note and about windows are reached through pointers that may be null. The
 * settings are read in the constructor and written back once, in FormDestroy, before the port is
 * closed.
 */
#include "app/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QLayout>
#include <QMenuBar>
#include <QShowEvent>
#include <QStatusBar>
#include <QToolBar>
#include <algorithm>
#include <cstdio>
#include <utility>

#include "app/delaylen.h"
#include "app/settings_file.h"
#include "app/status_line.h"
#include "app/toolbar_icons.h"
#include "app/toolbar_layout.h"
#include "common/modeword.h"
#include "common/progfolder.h"
#include "common/speeds.h"
#include "platform/clock.h"
#include "platform/dialogs.h"

namespace zep::app {

namespace {

// The buttons fill the panel with equal margins: 2 above, 25 high, 2 below make 29. The combos do
// the same with 4 + 21 + 4.
constexpr int kPanelHeight = 29;
constexpr int kComboTop = 4;
constexpr int kComboHeight = 21;
constexpr int kButtonTop = 2;
constexpr int kButtonSize = 25;
const QColor kPurple(0x80, 0x00, 0x80);
// The selectors' widths on the form; each grows when its longest item needs more.
constexpr int kFamilyWidth = 72;
constexpr int kComWidth = 96;
constexpr int kBaudWidth = 92;
constexpr int kSelectorGap = 4;

QRect toQRect(const Rect& r) { return QRect(r.left, r.top, r.width, r.height); }
Rect toRect(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

// An icon-only button: its hint is the tooltip, and its name for assistive tools is
// the caption of the menu item that does the same (the hint where there is none).
TSpeedButton* makeButton(QWidget* parent, const char* name, const char* hint, ToolIcon icon,
                         const char* caption = nullptr) {
    // The left of 0 is provisional here and in makeBevel; layOutToolBar gives the controls their
    // real places.
    auto* b = new TSpeedButton(parent, kButtonSize, kButtonSize);
    b->setObjectName(name);
    b->setHint(hint);
    b->setAccessibleName(caption ? caption : hint);
    b->setGlyph(MakeToolIcon(icon));
    b->move(0, kButtonTop);
    return b;
}

// What a child window's controls need: its layout's least size, or, for a form
// with placed controls, the rectangle of its shown controls and the form's margin.
QSize NeededSize(const QWidget* form) {
    if (QLayout* layout = form->layout()) return layout->totalMinimumSize().expandedTo(form->minimumSize());
    // QRect::right() is the last pixel inside, so 1 is added to get the edge and 4 for the margin:
    // a control ending at pixel 199 needs a width of 204. childrenRect leaves hidden children out.
    const QRect r = form->childrenRect();
    return QSize(r.right() + 1 + 4, r.bottom() + 1 + 4).expandedTo(form->minimumSize());
}

TBevel* makeBevel(QWidget* parent, const char* name) {
    auto* b = new TBevel(parent, 2, kButtonSize);
    b->setObjectName(name);
    b->move(0, kButtonTop);
    return b;
}

}  // namespace

// The options can replace the settings path, the mode and the font size that would otherwise be
// found out here. engineering_ is settled before the body runs because buildToolPanel already lays
// out the row by it.
TfMain::TfMain(link::Link& link, Settings& settings, Options options, QWidget* parent)
    : QMainWindow(parent),
      link_(link),
      settings_(settings),
      settingsPath_(options.settingsPath.empty() ? SettingsPath() : options.settingsPath),
      engineering_(options.engineering.value_or(IsEngineeringMode())),
      anotherInstance_(options.anotherInstance),
      discover_(std::move(options.discover)) {
    setObjectName("fMain");
    link_.windows().frame = this;
    // Events other than port events are ignored. On a loss portLost runs first, so that the status
    // line is refreshed from the state it leaves behind.
    portEvents_ = link_.subscribe([this](const link::LinkEvent& e) {
        const auto* p = std::get_if<link::PortEvent>(&e);
        if (!p) return;
        if (p->kind == link::PortEventKind::Lost) portLost(std::string(p->device));
        updateStatusLine();
    });
    // The context menu QMainWindow brings along can hide tool bars, and the tool row has no other
    // way to be shown again.
    setContextMenuPolicy(Qt::PreventContextMenu);

    mdi_ = new QMdiArea(this);
    mdi_->setObjectName("mdiArea");
    // Tiled children keep the room their controls need; the area scrolls to them.
    mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(mdi_);
    buildToolPanel();
    buildMenus();
    lbStatus = new QLabel(this);
    lbStatus->setObjectName("lbStatus");
    lbStatus->setAccessibleName("Status");
    statusBar()->addPermanentWidget(lbStatus);
    statusBar()->setSizeGripEnabled(false);

    tmPoll = new QTimer(this);
    tmPoll->setObjectName("tmPoll");
    // One start gives one timeout, so polling goes on only when the timer is started again; it is
    // not started here.
    tmPoll->setSingleShot(true);
    tmPoll->setInterval(50);
    connect(tmPoll, &QTimer::timeout, this, &TfMain::tmPollTimer);

    // The create handler: the row without the engineering buttons, then the settings.
    if (!engineering_) {
        // Without Memory Dump the Log button follows btnReg directly. These places last until the
        // next layOutToolBar, which ApplyFamilyProfile runs.
        const InitialNormalRow row = LayOutInitialNormalRow(btnReg->geometry().right() + 1, btnLog->width());
        btnLog->move(row.btnLog, kButtonTop);
        Bevel2->move(row.bevel2, kButtonTop);
        btnQuit->move(row.btnQuit, kButtonTop);
    }
    btnMemDump->setVisible(engineering_);
    btnHW->setVisible(engineering_);
    SpeedButton5->setVisible(engineering_);
    activeTool_ = toolFlash;
    // A file that is there but cannot be read keeps its [Ports] pins and other
    // sections: it is not written at exit, and the user hears of it once.
    if (ReadSettingsFile(settingsPath_, settings_) == SettingsFileState::Unreadable) {
        // writeSettings looks at this flag and leaves the file alone when it is set.
        keepSettingsFile_ = true;
        dialogs().message(UnreadableSettingsText(settingsPath_), "Error", mb::Ok | mb::IconWarning);
    }
    // The file dialogs' folders live in the same file ([Folders]); one that is kept
    // as it is keeps them for the run only.
    SetFoldersFile(keepSettingsFile_ ? std::string() : settingsPath_);
    // A font 17 pixels high or more counts as large, one of 16 does not. The flag picks the size
    // table and is handed to the profile hooks.
    largeFonts_ = options.largeFonts.value_or(QFontMetrics(QApplication::font()).height() > 16);
}

// FormDestroy may have run before; its own guard makes the second call do nothing. The link's
// frame pointer is cleared only while it still points here, so that a frame registered later is
// not dropped.
TfMain::~TfMain() {
    FormDestroy();
    if (link_.windows().frame == this) link_.windows().frame = nullptr;
}

void TfMain::buildToolPanel() {
    auto* bar = new QToolBar(this);
    bar->setObjectName("ToolBar1");
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->toggleViewAction()->setVisible(false);
    // The bar gets a single widget, because QToolBar would arrange separate controls itself, while
    // the row is placed by pixel positions.
    panel_ = new QWidget(bar);
    panel_->setObjectName("toolPanel");
    panel_->setFixedHeight(kPanelHeight);
    // Only a start value; layOutToolBar sets the width the row really takes.
    panel_->setMinimumWidth(560);
    bar->addWidget(panel_);
    addToolBar(Qt::TopToolBarArea, bar);

    chipFamily = new QComboBox(panel_);
    chipFamily->setObjectName("chipFamily");
    // The item order is the selector index that chipFamilyChange and resizeForTool pass on, so the
    // list must not be sorted or filtered.
    for (const std::string& t : FamilySelectorTexts()) chipFamily->addItem(QString::fromStdString(t));
    QPalette pal = chipFamily->palette();
    // Which of the two roles a combo box draws its text with depends on the style, so both are
    // set.
    pal.setColor(QPalette::Text, kPurple);
    pal.setColor(QPalette::ButtonText, kPurple);
    chipFamily->setPalette(pal);
    chipFamily->setGeometry(2, kComboTop, kFamilyWidth, kComboHeight);
    chipFamily->setToolTip("Chip family");
    chipFamily->setAccessibleName("Chip family");
    // activated fires for a choice by the user, not for setCurrentIndex. Code that changes a
    // selector itself has to call the handler too, as toolButton does for the baud rate.
    connect(chipFamily, &QComboBox::activated, this, [this] { chipFamilyChange(); });

    cbCom = new QComboBox(panel_);
    cbCom->setObjectName("cbCom");
    // The lefts follow from the form widths and the gap: 2 + 72 + 4 = 78 here, and 78 + 96 + 4 =
    // 178 for the baud rate. placeSelectors computes them again from the real widths.
    cbCom->setGeometry(78, kComboTop, kComWidth, kComboHeight);
    cbCom->setAccessibleName("Port");
    connect(cbCom, &QComboBox::activated, this, [this] { cbComChange(); });

    cbBaudRate = new QComboBox(panel_);
    cbBaudRate->setObjectName("cbBaudRate");
    cbBaudRate->setToolTip("Baud Rate");
    cbBaudRate->setAccessibleName("Baud Rate");
    for (const SpeedRow& r : kSpeedTable)
        cbBaudRate->addItem(QString::fromUtf8(r.text.data(), r.text.size()));
    // The same item toolButton goes back to for the tools other than Flash Upgrade.
    cbBaudRate->setCurrentIndex(1);
    cbBaudRate->setGeometry(178, kComboTop, kBaudWidth, kComboHeight);
    connect(cbBaudRate, &QComboBox::activated, this, [this] { cbBaudRateChange(); });

    Bevel1 = makeBevel(panel_, "Bevel1");
    btnRst = makeButton(panel_, "btnRst", "Reset", ToolIcon::Reset);
    Bevel5 = makeBevel(panel_, "Bevel5");
    btnFlash = makeButton(panel_, "btnFlash", "Flash upgrade", ToolIcon::Flash, "Flash Upgrade");
    btnReg = makeButton(panel_, "btnReg", "R/W register", ToolIcon::Register);
    btnMemDump = makeButton(panel_, "btnMemDump", "Memory Dump", ToolIcon::MemDump);
    btnLog = makeButton(panel_, "btnLog", "Log", ToolIcon::Log);
    btnHW = makeButton(panel_, "btnHW", "RS232 hardware Infor", ToolIcon::Hardware);
    Bevel2 = makeBevel(panel_, "Bevel2");
    SpeedButton5 = makeButton(panel_, "SpeedButton5", "Tile Horizontal", ToolIcon::Tile);
    btnQuit = makeButton(panel_, "btnQuit", "Quit", ToolIcon::Quit);
    connect(btnRst, &QToolButton::clicked, this, [this] { btnRstClick(); });
    connect(btnFlash, &QToolButton::clicked, this, [this] { btnFlashClick(); });
    connect(btnReg, &QToolButton::clicked, this, [this] { btnRegClick(); });
    connect(btnMemDump, &QToolButton::clicked, this, [this] { btnMemDumpClick(); });
    connect(btnLog, &QToolButton::clicked, this, [this] { btnLogClick(); });
    connect(btnHW, &QToolButton::clicked, this, [this] { btnHWClick(); });
    connect(SpeedButton5, &QToolButton::clicked, this, [this] { SpeedButton5Click(); });
    connect(btnQuit, &QToolButton::clicked, this, [this] { btnQuitClick(); });
    layOutToolBar();
}

void TfMain::buildMenus() {
    QMenuBar* bar = menuBar();
    mPort = bar->addMenu("Port");
    mPort->setObjectName("mPort");
    portGroup_ = new QActionGroup(this);
    portGroup_->setExclusive(true);

    mBaudRate = bar->addMenu("Baud Rate");
    mBaudRate->setObjectName("mBaudRate");
    baudGroup_ = new QActionGroup(this);
    baudGroup_->setExclusive(true);
    for (const SpeedRow& r : kSpeedTable) {
        // Copied out of the row so that the lambda can capture it by value. The action is stored
        // under the row's item number, not under its place in the menu.
        const int i = r.item;
        QAction* a = mBaudRate->addAction(QString::fromUtf8(r.menuText.data(), r.menuText.size()));
        a->setCheckable(true);
        baudGroup_->addAction(a);
        connect(a, &QAction::triggered, this, [this, i] { mBaudRateClick(i); });
        mBaudItems[static_cast<std::size_t>(i)] = a;
    }
    // setChecked does not emit triggered, so mBaudRateClick does not run during construction.
    mBaudItems[kDefaultSpeedItem]->setChecked(true);

    mWindow = bar->addMenu("Window");
    mWindow->setObjectName("mWindow");
    mCascade = mWindow->addAction("Cascade", this, [this] { mCascadeClick(); });
    mBridge = mWindow->addAction("Enable Bridge", this, [this] { mBridgeClick(); });
    mPartErase = mWindow->addAction("Enable Partial Erase", this, [this] { mPartEraseClick(); });
    mSerialFlash = mWindow->addAction("Enable Serial Flash", this, [this] { mSerialFlashClick(); });
    mWindow->addSeparator();
    mFlashUpgrade = mWindow->addAction("Flash Upgrade", this, [this] { btnFlashClick(); });
    mLog = mWindow->addAction("Log", this, [this] { btnLogClick(); });
    mNote = mWindow->addAction("Note", this, [this] { mNoteClick(); });

    mHelp = bar->addMenu("Help");
    mHelp->setObjectName("mHelp");
    mAbout = mHelp->addAction("About", this, [this] { mAboutClick(); });
}

// ---- Tool bar --------------------------------------------------------------

void TfMain::placeSelectors() {
    // Works from left to right, as each combo starts where the one before it ended. If the port
    // names need 120 pixels instead of 96, cbCom at 78 ends at 198 and cbBaudRate moves from 178
    // to 202.
    int left = chipFamily->x();
    for (auto [combo, width] :
         {std::pair<QComboBox*, int>{chipFamily, kFamilyWidth}, std::pair<QComboBox*, int>{cbCom, kComWidth},
          std::pair<QComboBox*, int>{cbBaudRate, kBaudWidth}}) {
        combo->setGeometry(left, kComboTop, std::max(width, combo->sizeHint().width()), kComboHeight);
        left = combo->geometry().right() + 1 + kSelectorGap;
    }
    // The edit and its label are created and deleted together, so testing the edit covers both.
    if (eDelayLen) {
        const DelayLenGeometry g = PlaceDelayLen(toRect(cbBaudRate->geometry()));
        eDelayLen->setGeometry(toQRect(g.edit));
        lbDelayMs->setGeometry(toQRect(g.label));
    }
}

// Must run again whenever a selector's width changes or the delay edit comes or goes, because the
// rest of the row is measured from their right end.
void TfMain::layOutToolBar() {
    placeSelectors();
    // With the delay edit present the row starts after its "ms" label, otherwise right after the
    // baud rate.
    const int start = eDelayLen ? lbDelayMs->geometry().right() + 1 : cbBaudRate->geometry().right() + 1;
    ToolBarWidths w;
    w.bevel1 = Bevel1->width();
    w.btnRst = btnRst->width();
    w.bevel5 = Bevel5->width();
    w.btnFlash = btnFlash->width();
    w.btnReg = btnReg->width();
    w.btnMemDump = btnMemDump->width();
    w.btnLog = btnLog->width();
    w.btnHW = btnHW->width();
    w.bevel2 = Bevel2->width();
    w.speedButton5 = SpeedButton5->width();
    w.btnQuit = btnQuit->width();
    const ToolBarLefts l = LayOutToolBar(start, engineering_, w);
    Bevel1->move(l.bevel1, kButtonTop);
    btnRst->move(l.btnRst, kButtonTop);
    Bevel5->move(l.bevel5, kButtonTop);
    btnFlash->move(l.btnFlash, kButtonTop);
    btnReg->move(l.btnReg, kButtonTop);
    // A button without a place in the layout has no left and stays where it is; the constructor
    // hides these three in normal mode.
    if (l.btnMemDump) btnMemDump->move(*l.btnMemDump, kButtonTop);
    btnLog->move(l.btnLog, kButtonTop);
    if (l.btnHW) btnHW->move(*l.btnHW, kButtonTop);
    Bevel2->move(l.bevel2, kButtonTop);
    if (l.speedButton5) SpeedButton5->move(*l.speedButton5, kButtonTop);
    btnQuit->move(l.btnQuit, kButtonTop);
    // The tool bar never hides the row's end behind its overflow button.
    panel_->setMinimumWidth(btnQuit->geometry().right() + 1 + kButtonTop);
}

void TfMain::createDelayLenEdit() {
    if (eDelayLen) return;
    const DelayLenGeometry g = PlaceDelayLen(toRect(cbBaudRate->geometry()));
    eDelayLen = new QLineEdit(panel_);
    eDelayLen->setObjectName("eDelayLen");
    eDelayLen->setGeometry(toQRect(g.edit));
    // Set before the signal is connected, so that showing the stored value does not count as
    // typing.
    eDelayLen->setText(QString::number(settings_.DelayLen));
    connect(eDelayLen, &QLineEdit::textChanged, this, &TfMain::DelayLenChange);
    // Leaving the edit with a text that is no value (empty, not a number) shows
    // the value again: the edit never claims a pause the link does not make.
    connect(eDelayLen, &QLineEdit::editingFinished, this, [this] {
        const QString shown = QString::number(settings_.DelayLen);
        if (eDelayLen && eDelayLen->text() != shown) {
            // Without the blocker setText would emit textChanged and run DelayLenChange for a text
            // the user did not type.
            const QSignalBlocker block(eDelayLen);
            eDelayLen->setText(shown);
        }
    });
    // A widget added to a panel that is already visible stays hidden until it is shown explicitly.
    eDelayLen->show();
    lbDelayMs = new QLabel("ms", panel_);
    lbDelayMs->setObjectName("lbDelayMs");
    lbDelayMs->setGeometry(toQRect(g.label));
    lbDelayMs->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The label is only 16 pixels wide: shrink its font until "ms" fits.
    QFont small = lbDelayMs->font();
    // Goes down in half points and stops at about 5. A font sized in pixels reports a point size
    // of -1, so the loop does not run for it.
    while (QFontMetrics(small).horizontalAdvance("ms") > g.label.width && small.pointSizeF() > 5)
        small.setPointSizeF(small.pointSizeF() - 0.5);
    lbDelayMs->setFont(small);
    lbDelayMs->show();
    layOutToolBar();
}

void TfMain::removeDelayLenEdit() {
    if (!eDelayLen) return;
    // Both pointers must be null before the layout runs, since layOutToolBar and placeSelectors
    // use the edit whenever its pointer is set.
    delete eDelayLen;
    delete lbDelayMs;
    eDelayLen = nullptr;
    lbDelayMs = nullptr;
    layOutToolBar();
}

// Runs for each keystroke, so the value follows the typing: 1, 15 and 150 are taken one after the
// other, then 1500 is refused and the edit goes back to 150. A pasted "007" becomes "7".
void TfMain::DelayLenChange(const QString& text) {
    const std::optional<std::string> canonical = ApplyDelayLenText(text.toStdString(), settings_.DelayLen);
    // Without a canonical text, as for an empty edit, the text stays as typed; the editingFinished
    // handler puts the value back when the user leaves the edit.
    if (!canonical || !eDelayLen) return;
    const QString shown = QString::fromStdString(*canonical);
    if (eDelayLen->text() != shown) {
        const QSignalBlocker block(eDelayLen);
        eDelayLen->setText(shown);
    }
}

// ---- Family profile ----------------------------------------------------------

void TfMain::ApplyFamilyProfile(int chipKind) {
    // An unknown kind changes nothing at all, neither the caption nor the row.
    const FamilyProfile* profile = FamilyProfileForChipKind(chipKind);
    if (!profile) return;
    // Removed even if the new family has the edit too; it is then created afresh with the pause
    // now in the settings.
    removeDelayLenEdit();
    if (profile->visibility(engineering_).delayLenEdit) createDelayLenEdit();
    layOutToolBar();
    setWindowTitle(QString::fromStdString(profile->caption));
    // The hooks run before the resize so that a least width they set through setToolMinimumWidth
    // already counts.
    for (const ProfileHook& hook : profileHooks_) hook(*profile, engineering_, largeFonts_);
    // The size is looked up by chipFamily's current index and not by chipKind, so the combo must
    // already stand on the family being applied.
    resizeForTool();
}

void TfMain::chipFamilyChange() {
    const int index = chipFamily->currentIndex();
    const int kind = ChipKindForSelector(index);
    if (kind == 0) return;
    (void)link_.setChipKindNumber(kind);
    // The link already has the new kind at this point, so the profile hooks and the reset that
    // follows work with the new family.
    ApplyFamilyProfile(kind);
    btnRstClick();
    // The settings keep the selector index, not the chip kind: ZP6610 is stored as 0 although its
    // kind is 2.
    settings_.platform = index;
    updateStatusLine();
}

void TfMain::resizeForTool() {
    const WindowSize size = MainWindowSize(largeFonts_, chipFamily->currentIndex(), activeTool_);
    resizeKeepingUserSize(widthForTool(size.width), size.height);
}

void TfMain::resizeForToolWidth(int width) { resizeKeepingUserSize(widthForTool(width), height()); }

// The table's size (or a tool's least width) is where the window goes, unless the
// user made it larger than that: then it keeps the user's width or height.
void TfMain::resizeKeepingUserSize(int width, int height) {
    // The size of a maximised or full-screen window is not the program's to set, and programSize_
    // keeps its last value.
    if (isMaximized() || isFullScreen()) return;
    QSize target(width, height);
    // A size other than the one last set here means that the user changed it. With 600 x 430 set,
    // the user at 900 x 430 and a target of 710 x 550, the window becomes 900 x 550. An untouched
    // window takes the target as it is and can shrink.
    if (programSize_.isValid() && size() != programSize_) target = target.expandedTo(size());
    resize(target);
    // Keeping the target instead would make the next call take a size limited by the window's
    // minimum for the user's own.
    programSize_ = size();  // as the window's least size left it
}

// Only stores the width; it takes effect at the next resizeForTool or resizeForToolWidth. A width
// of 0 means that the tool asks for nothing.
void TfMain::setToolMinimumWidth(int tool, int width) {
    if (tool < 0 || tool >= kToolCount) return;
    toolMinimumWidths_[static_cast<std::size_t>(tool)] = width;
}

int TfMain::widthForTool(int width) const {
    auto leastOf = [this](int tool) {
        return tool >= 0 && tool < kToolCount ? toolMinimumWidths_[static_cast<std::size_t>(tool)] : 0;
    };
    // The active tool, and the child in front when it is another (at start-up the
    // Log is in front of the tool 0 it stands for).
    int least = leastOf(activeTool_);
    if (QMdiSubWindow* front = mdi_->currentSubWindow())
        for (int tool = 0; tool < kToolCount; ++tool)
            if (tools_[static_cast<std::size_t>(tool)] == front) least = std::max(least, leastOf(tool));
    // The MDI area is the central widget; the frame around it is what the main
    // window adds to a maximised child's width.
    const int frame = std::max(0, this->width() - mdi_->viewport()->width());
    // A least width is that of the child, so the frame is added before comparing: a table width of
    // 630 with a least width of 700 and a frame of 10 gives 710.
    int result = least > 0 ? std::max(width, least + frame) : width;
    // Found by the object name given in buildToolPanel; under another name the row's width would
    // silently drop out of the result.
    if (auto* bar = findChild<QToolBar*>(QStringLiteral("ToolBar1")))
        result = std::max(result, bar->sizeHint().width());
    return result;
}

// ---- Tool buttons ------------------------------------------------------------

QMdiSubWindow* TfMain::addToolWindow(int tool, QWidget* form, bool maximized) {
    // The window is recorded under its tool number, by which toolButton, widthForTool and the
    // tiling find it again. A second window for the same tool takes the place of the first in that
    // table.
    if (tool < 0 || tool >= kToolCount || !form) return nullptr;
    QMdiSubWindow* sub = mdi_->addSubWindow(form);
    tools_[static_cast<std::size_t>(tool)] = sub;
    if (maximized)
        sub->showMaximized();
    else
        sub->show();
    return sub;
}

QMdiSubWindow* TfMain::toolWindow(int tool) const {
    if (tool < 0 || tool >= kToolCount) return nullptr;
    return tools_[static_cast<std::size_t>(tool)];
}

void TfMain::toolButton(int tool) {
    QMdiSubWindow* sub = toolWindow(tool);
    if (sub && tool != toolFlash) sub->setEnabled(true);
    // Set even when the tool has no window yet, because the speed and size steps below still apply
    // then.
    activeTool_ = tool;
    if (sub) {
        // A tool already in front leaves the speed and the window size as they are; only
        // activeTool_ has changed. This happens when Log is clicked while it is in front at
        // start-up.
        if (mdi_->currentSubWindow() == sub && !sub->isMinimized()) return;
        if (sub->isMinimized()) sub->showMaximized();
        sub->raise();
        mdi_->setActiveSubWindow(sub);
        sub->widget()->setFocus();
    }
    if (tool == toolFlash) {
        // The handler is called by hand because setCurrentIndex does not emit activated. For Flash
        // Upgrade it runs even when the index stays the same; the other tools call it only when
        // they have to go back to item 1.
        if (selectedPortIsUsb()) cbBaudRate->setCurrentIndex(4);
        cbBaudRateChange();
    } else if (cbBaudRate->currentIndex() != 1) {
        cbBaudRate->setCurrentIndex(1);
        cbBaudRateChange();
    }
    resizeForTool();
}

void TfMain::SpeedButton5Click() {
    // Tile horizontally: the children stacked top to bottom, each the full width.
    std::vector<QMdiSubWindow*> shown;
    for (QMdiSubWindow* sub : mdi_->subWindowList())
        if (sub->isVisible() && !sub->isMinimized()) shown.push_back(sub);
    // Also keeps the division by the number of children below from dividing by zero.
    if (shown.empty()) return;
    // A child never gets less than its controls need: the area scrolls instead.
    QSize area = mdi_->viewport()->size();
    // Tiled, the children are as wide as the widest least width of a tool among them
    // (the Log's tool panel scrolls rather than asking for its width): the area
    // scrolls instead of a tool being cut.
    for (QMdiSubWindow* sub : shown)
        for (int t = 0; t < kToolCount; ++t)
            if (tools_[static_cast<std::size_t>(t)] == sub)
                area.setWidth(std::max(area.width(), toolMinimumWidths_[static_cast<std::size_t>(t)] +
                                                         sub->size().width() -
                                                         sub->widget()->size().width()));
    // An equal share, which a child may exceed. With 600 pixels and three children each gets 200;
    // if the second needs 260, the tops are 0, 200 and 460, and the total of 660 scrolls.
    const int h = area.height() / static_cast<int>(shown.size());
    int top = 0;
    for (QMdiSubWindow* sub : shown) {
        sub->showNormal();
        // Measured after showNormal, since a maximised child has a different frame from a normal
        // one.
        const QSize frame = sub->size() - sub->widget()->size();
        const QSize need = NeededSize(sub->widget()) + frame;
        const QSize size = QSize(area.width(), h).expandedTo(need);
        sub->setGeometry(0, top, size.width(), size.height());
        top += size.height();
    }
}

void TfMain::btnQuitClick() {
    // Comes before FormCloseQuery has its say, so a refused close does not undo it.
    if (closeLogFile_) closeLogFile_();
    close();
}

// ---- Menus -------------------------------------------------------------------

void TfMain::mCascadeClick() { mdi_->cascadeSubWindows(); }

void TfMain::mBridgeClick() {
    // While the Flash Upgrade window exists its box decides which way the click goes; without it
    // the settings record does.
    const bool boxEnabled = flash_ ? flash_->bridgeBoxEnabled() : settings_.EnableBridge != 0;
    if (boxEnabled) {
        settings_.EnableBridge = 0;
        // Switching the bridge off also clears UsbToUart and the tick; switching it on brings
        // neither back.
        settings_.UsbToUart = 0;
        if (flash_) {
            flash_->setBridgeBoxTicked(false);
            flash_->setBridgeBoxEnabled(false);
        }
        mBridge->setText("Enable Bridge");
    } else {
        settings_.EnableBridge = 1;
        if (flash_) flash_->setBridgeBoxEnabled(true);
        mBridge->setText("Disable Bridge");
    }
}

void TfMain::mPartEraseClick() {
    if (settings_.PartErase) {
        settings_.PartErase = 0;
        // The item names what the next click does, so its text is the opposite of the state just
        // set.
        mPartErase->setText("Enable Partial Erase");
        if (flash_) {
            // Without partial erase the length is fixed: the field gets this text and is locked
            // until the option is switched on again.
            flash_->setLengthText("800000");
            flash_->setLengthEnabled(false);
        }
    } else {
        settings_.PartErase = 1;
        mPartErase->setText("Disable Partial Erase");
        if (flash_) {
            // The flashless item keeps the field locked even with partial erase on, and then there
            // is no range to refresh either.
            const bool enabled = flash_->usbConfigItem() != kUsbConfigFlashless;
            flash_->setLengthEnabled(enabled);
            if (enabled) flash_->refreshRange();
        }
    }
}

void TfMain::mSerialFlashClick() {
    settings_.serialFlash = !settings_.serialFlash;
    mSerialFlash->setText(settings_.serialFlash ? "Disable Serial Flash" : "Enable Serial Flash");
}

void TfMain::mNoteClick() {
    // Recording starts even when there is no note window to show.
    settings_.noteRecording = true;
    if (note_) {
        note_->show();
        note_->raise();
    }
}

void TfMain::mAboutClick() {
    if (about_) about_->exec();
}

// ---- Start and stop ------------------------------------------------------------

void TfMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // A show event can come again, for instance after the window was hidden, so the start-up work
    // is tied to shown_ and not to the event.
    if (!shown_) FormShow();
}

bool TfMain::FormCloseQuery() {
    if (flash_ && flash_->workerRunning()) {
        // The port is never closed under a running worker: the job ends first.
        const std::optional<bool> stopped = flash_->terminateForClose(!closeOnSignal_);
        // An answer from the window decides the close, true letting it go on. Without an answer
        // the message below is shown and the close is refused.
        if (stopped.has_value()) return *stopped;
        dialogs().message("There is still a thread running, Please STOP it !", "", mb::Ok);
        return false;
    }
    return true;
}

void TfMain::closeOnSignal() {
    // close() runs closeEvent before it returns, so the flag covers just this one close and
    // suppresses the question about stopping the job. A later close by the user asks again.
    closeOnSignal_ = true;
    close();
    closeOnSignal_ = false;
}

void TfMain::closeEvent(QCloseEvent* event) {
    if (FormCloseQuery())
        event->accept();
    else
        event->ignore();
}

void TfMain::writeSettings() {
    if (!keepSettingsFile_ && !SaveSettings(settingsPath_, settings_))
        std::fprintf(stderr, "zeptool: could not write the settings file %s\n", settingsPath_.c_str());
    // Cleared after the save, so the file gets the values of this run while the shared record is
    // left with both off.
    settings_.serialFlash = false;
    settings_.noteRecording = false;
}

void TfMain::FormDestroy() {
    // Reached from the destructor and possibly earlier; a second pass would write the settings
    // again, now with the two flags cleared by writeSettings.
    if (destroyed_) return;
    destroyed_ = true;
    tmPoll->stop();
    writeSettings();
    removeDelayLenEdit();
    // Leave the board at its default speed, 115200.
    if (link_.port().isOpen()) link_.WriteBoardRegister(2, 0);
    clock().sleepMs(100);
    // Asked again because the port may have gone since the first check.
    if (link_.port().isOpen()) link_.port().close();
}

}  // namespace zep::app

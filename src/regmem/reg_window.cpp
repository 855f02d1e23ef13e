/*
 * Builds the Register Access window from Qt widgets at fixed pixel places and ties it to a panel
 * object and the panel's auto refresh table, which hold the state. A user's action runs through a
 * connected signal into a handler of the panel or the table. The way back is the two view
 * interfaces, whose methods copy the state into the widgets, with signals blocked where a shown
 * value could be taken for a user's entry. The controls are built first, then connected, and the
 * views are set last, since the view methods use the widgets without checking them. The window's
 * timer gives the ticks, but the table's state decides when it runs and how fast.
 */
#include "regmem/reg_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QSlider>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <array>

#include "platform/qt/radiogroup.h"

namespace zep::regmem {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// The button's width is the form's, or more when its caption needs it on this font.
int captionFit(const QPushButton* b, int w) {
    // The 10 pixels are room around the text: a caption 58 pixels wide asked for at 60 gives 68,
    // one of 40 pixels stays at 60.
    return std::max(w, b->fontMetrics().horizontalAdvance(b->text()) + 10);
}

// A width of 0 gives the width of the caption alone, which buildAutoGroup uses to measure its ten
// buttons before it places them.
QPushButton* button(QWidget* parent, const char* caption, int x, int y, int w = 64, int h = 24) {
    auto* b = new QPushButton(QString::fromLatin1(caption), parent);
    b->setGeometry(x, y, captionFit(b, w), h);
    return b;
}

// The pattern must match the whole text, so the ones with "*" also accept an empty box. The
// validator holds for typed and pasted text, but not for a setText from the code.
QLineEdit* filteredEdit(QWidget* parent, const char* pattern, int maxLength) {
    auto* e = new QLineEdit(parent);
    e->setMaxLength(maxLength);
    e->setAlignment(Qt::AlignRight);
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QString::fromLatin1(pattern)), e));
    return e;
}

// The address box's characters are limited for typing only: a pasted (or dropped)
// text goes in as it is, so the comma form, which has no key of its own here, can
// be entered by pasting.
class TypedCharsFilter : public QObject {
public:
    // The edit is the filter's parent, so the filter lives exactly as long as the box it watches
    // and nobody has to keep a pointer to it.
    TypedCharsFilter(QLineEdit* edit, QString valid) : QObject(edit), valid_(std::move(valid)) {
        edit->installEventFilter(this);
    }

protected:
    // Runs before the edit sees the event: true swallows the key, false lets it through. In the
    // address box a typed "g" or "," is swallowed, while Ctrl+V passes with whatever the clipboard
    // holds.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
        const auto* key = static_cast<QKeyEvent*>(event);
        // Shortcuts (the paste among them) and editing keys are not typed characters.
        if (key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) return false;
        const QString text = key->text();
        // Arrow keys carry no text, and Backspace or Return carry a control character that does
        // not print; both must pass or the box could not be edited.
        if (text.size() != 1 || !text[0].isPrint()) return false;
        return !valid_.contains(text[0]);
    }

private:
    QString valid_;
};

// Only the length limit applies to pasted text here: what goes beyond maxLength is cut off.
QLineEdit* typedCharsEdit(QWidget* parent, const char* valid, int maxLength) {
    auto* e = new QLineEdit(parent);
    e->setMaxLength(maxLength);
    e->setAlignment(Qt::AlignRight);
    new TypedCharsFilter(e, QString::fromLatin1(valid));
    return e;
}

// Widths of No, R/W, Type, Addr, Data and Name. The first five add up to 486; the last is an upper
// limit for the width set at the start.
constexpr int kGridWidths[6] = {40, 57, 131, 126, 132, 127};
// The auto refresh group's rows: the speed row, then the buttons below the
// Read/Write box, then the grid.
constexpr int kSpeedRowTop = 20;
constexpr int kRadioCaptionSpace = 18;
constexpr int kRWOptionHeight = kRadioCaptionSpace + 20 + 6;
// In numbers: the Read/Write box starts at 20 - 18 + 2 = 4 and is 18 + 20 + 6 = 44 high, so it
// ends at 48; 4 pixels of space put the buttons at 52.
constexpr int kButtonRowTop = kSpeedRowTop - kRadioCaptionSpace + 2 + kRWOptionHeight + 4;
// btn_IR's left; btnScript and ATBtn start beside it and move with the profile.
constexpr int kIrLeft = 560;
// Holds until a profile brings an offset. An offset of -70 gives the same place, 560 - 70 = 490.
constexpr int kScriptLeft = 490;

}  // namespace

TfReg::TfReg(link::Link& link, bool engineering, QWidget* parent)
    : QWidget(parent), access_(link), panel_(link, access_) {
    setWindowTitle(QStringLiteral("Register Access"));
    resize(634, 380);
    buildControls();
    connectControls();
    // From here on the panel and the table may call back into the window, so every control has to
    // exist by now.
    panel_.setView(this);
    panel_.refresh().setView(this);
    // Outside the engineering mode the map and the auto refresh are not there.
    if (!engineering) {
        // Hiding also takes these out of contentWidth. Disabling the group keeps its buttons
        // disabled even though refreshChanged goes on setting them one by one. The casts give the
        // list a single element type.
        for (QWidget* w : {static_cast<QWidget*>(cbVName), static_cast<QWidget*>(btMapFile),
                           static_cast<QWidget*>(autoGroup)}) {
            w->setEnabled(false);
            w->hide();
        }
    }
    rgType->setColumns(3);
    // Brings the grid, the buttons and the timer to the table's starting state, since changes made
    // before the view was set were not shown.
    refreshChanged();
}

TfReg::~TfReg() {
    // The members, panel_ among them, are destroyed after this body but before the child widgets,
    // which the QWidget base deletes. Stopping the timer and detaching both views first keeps
    // ticks and notifications away from a window that is half gone.
    refTimer->stop();
    panel_.setView(nullptr);
    panel_.refresh().setView(nullptr);
}

// The values set here reach no handler, because the signals are connected afterwards. Each widget
// has a parent that deletes it.
void TfReg::buildControls() {
    auto* addrLabel = new QLabel(QStringLiteral("Addr :"), this);
    addrLabel->setGeometry(8, 12, 40, 18);
    eAddr = typedCharsEdit(this, "0123456789abcdefABCDEF.", 8);
    eAddr->setGeometry(50, 8, 90, 22);
    eAddr->setToolTip(QStringLiteral("Address"));
    eAddr->setText(QStringLiteral("0"));
    udAddrUp = new QToolButton(this);
    udAddrUp->setArrowType(Qt::UpArrow);
    // Two arrows of 11 pixels, at 8 and 19, together cover the 22 pixels of the address box beside
    // them.
    udAddrUp->setGeometry(142, 8, 17, 11);
    udAddrDown = new QToolButton(this);
    udAddrDown->setArrowType(Qt::DownArrow);
    udAddrDown->setGeometry(142, 19, 17, 11);
    for (QToolButton* b : {udAddrUp, udAddrDown}) b->setToolTip(QStringLiteral("Inc/Dec"));

    auto* dataLabel = new QLabel(QStringLiteral("Data :"), this);
    dataLabel->setGeometry(8, 40, 40, 18);
    // Eight hexadecimal digits hold one 32-bit value.
    eData = filteredEdit(this, "[0-9a-fA-F]*", 8);
    eData->setGeometry(50, 36, 90, 22);
    eData->setToolTip(QStringLiteral("Read / Write Data"));
    eAddr->setAccessibleName(QStringLiteral("Addr"));
    eData->setAccessibleName(QStringLiteral("Data"));
    // The data box follows the address box; the step arrows come after them.
    setTabOrder(eAddr, eData);
    cbLittleEndian = new QCheckBox(QStringLiteral("Little endian"), this);
    cbLittleEndian->setGeometry(8, 64, 110, 20);

    btnRead = button(this, "Read", 166, 8, 60);
    btnWrite = button(this, "Write", 166, 36, 60);
    cbRegType = new QComboBox(this);
    // The index, not the text, goes to the panel and comes back in regTypeChanged, so the order of
    // these items matters. The box stays hidden until regTypeChanged shows it.
    cbRegType->addItems({QStringLiteral("N"), QStringLiteral("F3"), QStringLiteral("F2")});
    cbRegType->setGeometry(166, 64, 60, 22);
    cbRegType->hide();

    rgType = new TRadioGroup(QStringLiteral("Type"), this);
    rgType->move(234, 0);
    rgType->setGroupWidth(320);
    // The group may thus come out wider than the width it is given; applyProfile measures the
    // difference and moves the buttons beside it.
    rgType->setFitCaptions(true);

    cbVName = new QComboBox(this);
    cbVName->setEditable(true);
    cbVName->setInsertPolicy(QComboBox::NoInsert);
    // Names are compared exactly: a completion would turn the first letters of a
    // name (in any case) into the whole name and read that variable.
    cbVName->setCompleter(nullptr);
    // Keys reach the combo or, with the focus there, its edit directly.
    cbVName->installEventFilter(this);
    cbVName->lineEdit()->installEventFilter(this);
    cbVName->setGeometry(8, 90, 150, 22);
    cbVName->setAccessibleName(QStringLiteral("Variable"));
    btMapFile = button(this, "Map", 162, 89, 64);
    btMapFile->setToolTip(QStringLiteral("Analyze Map file"));

    btn_IR = button(this, "Virtual IR", kIrLeft, 8);
    // Keeps the place without the shift for a wider "Type" group, so that shifts do not add up
    // over several profiles.
    scriptLeft_ = kScriptLeft;
    btnScript = button(this, "Script", kScriptLeft, 36);
    btnScript->setToolTip(QStringLiteral("Execute shell script file"));
    ATBtn = button(this, "Auto Test", kScriptLeft, 64);

    buildAutoGroup();
}

void TfReg::buildAutoGroup() {
    autoGroup = new QGroupBox(QStringLiteral("Auto Refresh Function"), this);
    // A provisional size: the final one is set below, when the widths of the buttons are known.
    autoGroup->setGeometry(4, 118, 626, 258);
    chkARfsh = new QCheckBox(QStringLiteral("Auto Refresh"), autoGroup);
    chkARfsh->setGeometry(8, 20, 100, 20);
    tbSpeed = new QSlider(Qt::Horizontal, autoGroup);
    tbSpeed->setRange(100, 4000);
    // 4000 here, in the box and in the timer matches the values a new AutoRefresh starts with.
    tbSpeed->setValue(4000);
    tbSpeed->setGeometry(110, 20, 150, 20);
    tbSpeed->setToolTip(QStringLiteral("Refresh rate [100 -> 1000] msec"));
    // Takes up to four digits or nothing, so it can hold numbers outside the slider's range; the
    // text goes to eShowTimeChange as typed.
    eShowTime = filteredEdit(autoGroup, "[0-9]*", 4);
    eShowTime->setGeometry(264, 19, 44, 22);
    eShowTime->setText(QStringLiteral("4000"));
    auto* msec = new QLabel(QStringLiteral("msec"), autoGroup);
    msec->setGeometry(312, 22, 34, 18);
    rgRWOption = new TRadioGroup(QString(), autoGroup);
    rgRWOption->setItems({QStringLiteral("Read"), QStringLiteral("Write")});
    rgRWOption->setColumns(2);
    rgRWOption->setGroupWidth(130);
    // Item 0 is "Read", matching writeOption_ being false at the start.
    rgRWOption->setItemIndex(0);
    // The box has no caption: its frame starts where the others' caption line is,
    // so it sits on the speed row's level and ends above the button row.
    rgRWOption->setGeometry(360, kSpeedRowTop - kRadioCaptionSpace + 2, 130, kRWOptionHeight);

    // The two arrays run in parallel and give the order from left to right. Another button needs
    // an entry in both, and the count of ten in the sizes and loops below has to follow.
    const char* captions[] = {"Start",  "Stop",   "Load",      "Save",       "Add",
                              "Remove", "Insert", "Clear All", "Clear Data", "Clear File"};
    QPushButton** made[] = {&btnRefresh, &btnRfStop, &btnRfLoad, &btnRfSave,  &btnAdd,
                            &btnRemove,  &btnInsert, &btnClrAll, &btnClrData, &btnClrFile};
    // The row keeps the form's width (ten buttons of 59 pixels, 2 apart); within it
    // each button gets what its caption needs on this font and an even share of the
    // rest, so that "Clear Data" and "Clear File" show whole.
    constexpr int kRowLeft = 8;
    constexpr int kGap = 2;
    // 590 pixels of buttons and 18 of gaps, 608 in all.
    constexpr int kRowWidth = 10 * 59 + 9 * kGap;
    std::array<int, 10> widths{};
    int needed = 0;
    for (int i = 0; i < 10; ++i) {
        *made[i] = button(autoGroup, captions[i], 0, kButtonRowTop, 0);
        widths[static_cast<std::size_t>(i)] = (*made[i])->width();
        needed += (*made[i])->width();
    }
    // With captions needing 543 pixels, 608 - 18 - 543 = 47 are spare: each button gets 4 more and
    // the first seven one extra, which fills the 590 exactly. Captions that need more than 590
    // leave nothing to share, and the row grows longer.
    const int spare = std::max(0, kRowWidth - 9 * kGap - needed);
    int left = kRowLeft;
    for (int i = 0; i < 10; ++i) {
        const int w = widths[static_cast<std::size_t>(i)] + spare / 10 + (i < spare % 10 ? 1 : 0);
        (*made[i])->setGeometry(left, kButtonRowTop, w, 24);
        left += w + kGap;
    }

    sgAReg = new QTableWidget(4, 6, autoGroup);
    // After the loop left is one gap past the last button, so this difference is the row's true
    // width. The usual 608 gives a grid of 612; a row of 700 gives a grid of 700 and a group of
    // 714.
    const int gridWidth = std::max(612, left - kGap - kRowLeft);
    sgAReg->setGeometry(kRowLeft, kButtonRowTop + 30, gridWidth, 172);
    autoGroup->resize(std::max(626, gridWidth + 14), kButtonRowTop + 30 + 172 + 8);
    sgAReg->setHorizontalHeaderLabels({QStringLiteral("No"), QStringLiteral("R/W"), QStringLiteral("Type"),
                                       QStringLiteral("Addr"), QStringLiteral("Data"),
                                       QStringLiteral("Name")});
    sgAReg->verticalHeader()->hide();
    sgAReg->verticalHeader()->setDefaultSectionSize(20);
    // "Name" takes what the grid has left, so the grid never scrolls sideways.
    int nameWidth = gridWidth - 2 * sgAReg->frameWidth();
    for (int c = 0; c < 5; ++c) {
        // With a grid of 612 and a frame of 1 pixel, 612 - 2 - 486 leaves 124 for "Name", less
        // than its 127.
        sgAReg->setColumnWidth(c, kGridWidths[c]);
        nameWidth -= kGridWidths[c];
    }
    sgAReg->setColumnWidth(5, std::min(kGridWidths[5], nameWidth));
    sgAReg->horizontalHeader()->setStretchLastSection(true);
    sgAReg->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The cells only show the table; its rows change through the handlers, never by typing in the
    // grid.
    sgAReg->setEditTriggers(QAbstractItemView::NoEditTriggers);

    // Not started here: refreshChanged starts and stops it by the table's timerOn().
    refTimer = new QTimer(this);
    refTimer->setInterval(4000);
}

void TfReg::connectControls() {
    // textEdited comes for a user's change only, not for setText. Signals such as toggled,
    // valueChanged and editTextChanged also come for changes made by the code, which is why the
    // view methods block them.
    connect(eAddr, &QLineEdit::textEdited, this,
            [this](const QString& t) { panel_.setAddrText(t.toStdString()); });
    // The panel must have the new text before it is told of the key; dataTextChanged then shows
    // the colour that results.
    connect(eData, &QLineEdit::textEdited, this, [this](const QString& t) {
        panel_.setDataText(t.toStdString());
        panel_.eDataKeyPress();
        dataTextChanged();
    });
    connect(cbLittleEndian, &QCheckBox::toggled, this, [this](bool on) { panel_.setLittleEndian(on); });
    connect(btnRead, &QPushButton::clicked, this, [this] { (void)panel_.btnReadClick(); });
    // Enter in the address box reads, where the Read button could.
    connect(eAddr, &QLineEdit::returnPressed, this, [this] {
        if (btnRead->isEnabled()) (void)panel_.btnReadClick();
    });
    connect(btnWrite, &QPushButton::clicked, this, [this] { (void)panel_.btnWriteClick(); });
    connect(udAddrUp, &QToolButton::clicked, this, [this] { (void)panel_.udAddrClick(true); });
    connect(udAddrDown, &QToolButton::clicked, this, [this] { (void)panel_.udAddrClick(false); });
    // The index goes in first, because rgTypeClick takes no argument and has to find the new
    // choice in the panel.
    connect(rgType, &TRadioGroup::clicked, this, [this](int index) {
        panel_.setTypeIndex(index);
        panel_.rgTypeClick();
    });
    connect(cbRegType, &QComboBox::activated, this, [this](int index) { panel_.setRegType(index); });
    connect(cbVName, &QComboBox::editTextChanged, this,
            [this](const QString& t) { (void)panel_.cbVNameChange(t.toStdString()); });
    connect(btMapFile, &QPushButton::clicked, this, [this] { panel_.btMapFileClick(); });
    connect(btnScript, &QPushButton::clicked, this, [this] { panel_.btnScriptClick(); });
    connect(ATBtn, &QPushButton::clicked, this, [this] { panel_.ATBtnClick(); });
    connect(btn_IR, &QPushButton::clicked, this, [this] { panel_.btn_IRClick(); });

    // The lambdas keep a reference to the table inside panel_, not a copy, so they must not run
    // once panel_ is gone.
    AutoRefresh& r = panel_.refresh();
    connect(chkARfsh, &QCheckBox::toggled, this, [&r](bool on) { r.chkARfshClick(on); });
    connect(tbSpeed, &QSlider::valueChanged, this, [&r](int v) { r.tbSpeedChange(v); });
    connect(eShowTime, &QLineEdit::textEdited, this,
            [&r](const QString& t) { r.eShowTimeChange(t.toStdString()); });
    connect(rgRWOption, &TRadioGroup::clicked, this, [&r](int index) { r.setWriteOption(index == 1); });
    connect(btnRefresh, &QPushButton::clicked, this, [&r] { r.btnRefreshClick(); });
    connect(btnRfStop, &QPushButton::clicked, this, [&r] { r.btnRfStopClick(); });
    connect(btnRfLoad, &QPushButton::clicked, this, [&r] { r.btnRfLoadClick(); });
    connect(btnRfSave, &QPushButton::clicked, this, [&r] { r.btnRfSaveClick(); });
    connect(btnAdd, &QPushButton::clicked, this, [&r] { r.btnAddClick(); });
    connect(btnRemove, &QPushButton::clicked, this, [&r] { r.btnRemoveClick(); });
    connect(btnInsert, &QPushButton::clicked, this, [&r] { r.btnInsertClick(); });
    connect(btnClrAll, &QPushButton::clicked, this, [&r] { r.btnClrAllClick(); });
    connect(btnClrData, &QPushButton::clicked, this, [&r] { r.btnClrDataClick(); });
    connect(btnClrFile, &QPushButton::clicked, this, [&r] { r.btnClrFileClick(); });
    connect(sgAReg, &QTableWidget::cellPressed, this, [this, &r](int row, int column) {
        // cellPressed comes for other mouse buttons too; a press with the right one is left out.
        if (QApplication::mouseButtons() & Qt::RightButton) return;
        r.sgARegMouseDown(row + 1, column);
        // A press on "No" marks the row's cells from "R/W" to "Data" as well; "Name" is left out.
        if (column == 0) sgAReg->setRangeSelected(QTableWidgetSelectionRange(row, 1, row, 4), true);
    });
    connect(refTimer, &QTimer::timeout, this, [&r] { r.refTimerTimer(); });
}

bool TfReg::eventFilter(QObject* watched, QEvent* event) {
    // A true result keeps the key from the combo and its edit; with false they handle it as usual.
    if ((watched == cbVName || watched == cbVName->lineEdit()) && event->type() == QEvent::KeyPress)
        return cbVNameKeyPress(static_cast<QKeyEvent*>(event)->key());
    return QWidget::eventFilter(watched, event);
}

bool TfReg::cbVNameKeyPress(int key) {
    // Runs before the key takes effect. Letting go of the chosen item first makes the key edit
    // plain text that no longer stands for that item.
    if (cbVName->currentIndex() >= 0) {
        // Without an item the editable combo empties its text: keep what is typed.
        QLineEdit* edit = cbVName->lineEdit();
        const QString text = edit->text();
        const int cursor = edit->cursorPosition();
        // setText drops the selection and puts the cursor at the end, so both are saved. With "bc"
        // selected in "abc", typing "x" has to give "ax"; without the selection it would give
        // "abcx".
        const int selStart = edit->selectionStart();
        const auto selLength = edit->selectedText().size();
        // Without the block the panel would get an empty variable name and then the old one again,
        // through editTextChanged.
        const QSignalBlocker block(cbVName);
        cbVName->setCurrentIndex(-1);
        edit->setText(text);
        // selectionStart is -1 when nothing is selected; then the cursor alone is put back.
        if (selStart >= 0)
            edit->setSelection(selStart, static_cast<int>(selLength));
        else
            edit->setCursorPosition(cursor);
    }
    // Return would make the combo pick the item matching the text in any case; the
    // text's own change has already selected the variable when it is exact.
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// The right edge of the widest reaching visible child, 0 if there is none. Direct children are
// enough, as their places are in the window's own coordinates.
int TfReg::contentWidth() const {
    int right = 0;
    for (const QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->isVisibleTo(this)) right = std::max(right, w->geometry().right() + 1);
    return right;
}

void TfReg::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // FormShow runs at the first show only, so hiding and showing the window again keeps its
    // contents. The flag is set before the call, so a show event arriving during it does not start
    // a second one.
    if (shown_) return;
    shown_ = true;
    panel_.FormShow();
}

void TfReg::applyProfile(const RegWindowProfile& profile, bool engineering, bool largeFonts) {
    // The panel gets the type list before the group's columns and width are set, and the group's
    // growth is measured after all of them.
    panel_.applyProfile(profile.typeTexts, engineering, largeFonts);
    rgType->setColumns(profile.typeColumns);
    rgType->setGroupWidth(profile.typeWidth);
    btnRfLoad->setVisible(profile.rfLoadShown);
    btnRfSave->setVisible(profile.rfLoadShown);
    btnScript->setVisible(profile.scriptShown);
    ATBtn->setVisible(profile.scriptShown);
    btn_IR->setVisible(profile.irShown);
    // The buttons beside the "Type" group keep the profile's places unless the group
    // grew to show its captions whole; then they move right by as much.
    if (profile.scriptOffset) scriptLeft_ = kIrLeft + *profile.scriptOffset;
    // For a profile width of 320 and a group that came out at 350, grown is 30: btn_IR moves to
    // 590, and script buttons with a place of 490 move to 520.
    const int grown = rgType->width() - profile.typeWidth;
    btn_IR->move(kIrLeft + grown, btn_IR->y());
    btnScript->move(scriptLeft_ + grown, btnScript->y());
    ATBtn->move(scriptLeft_ + grown, ATBtn->y());
    // Asked for only now, as the width depends on which buttons are shown and where they were
    // moved.
    if (mainMinimumWidth_) mainMinimumWidth_(contentWidth());
    refreshChanged();
}

// ---- RegPanelView ------------------------------------------------------------------

void TfReg::addrTextChanged() {
    const QSignalBlocker block(eAddr);
    eAddr->setText(q(panel_.addrText()));
}

void TfReg::dataTextChanged() {
    const QSignalBlocker block(eData);
    // This also runs while the user types. Setting an equal text again would throw the cursor to
    // the end after each key, so typing in the middle would fail.
    if (eData->text() != q(panel_.dataText())) eData->setText(q(panel_.dataText()));
    QPalette p = eData->palette();
    // The normal colour comes from the window's palette, because the box's own may still hold the
    // red of an earlier call.
    p.setColor(QPalette::Text, panel_.dataRed() ? QColor(Qt::red) : palette().color(QPalette::WindowText));
    eData->setPalette(p);
}

void TfReg::typeChanged() {
    const QSignalBlocker block(rgType);
    QStringList items;
    for (const std::string& t : panel_.typeTexts()) items << q(t);
    // An unchanged list is left as it is. The index is set after the items, since it refers to the
    // new list.
    if (rgType->items() != items) rgType->setItems(items);
    rgType->setItemIndex(panel_.typeIndex());
}

void TfReg::regTypeChanged() {
    const QSignalBlocker block(cbRegType);
    cbRegType->setCurrentIndex(panel_.regType());
    cbRegType->setVisible(panel_.regTypeVisible());
}

void TfReg::littleEndianChanged() {
    // Unblocked, toggled would send the shown value back to the panel as if the user had clicked.
    const QSignalBlocker block(cbLittleEndian);
    cbLittleEndian->setChecked(panel_.littleEndian());
}

void TfReg::buttonsChanged() {
    // Also run at the end of refreshChanged, so both buttons are read again after each change of
    // the table.
    btnRead->setEnabled(panel_.readEnabled());
    btnWrite->setEnabled(panel_.writeEnabled());
}

void TfReg::mapLoaded() {
    btMapFile->setToolTip(QStringLiteral("Analyze Map file (") + q(panel_.mapSummary()) +
                          QStringLiteral(")"));
    if (statusMessage_) statusMessage_(panel_.mapSummary());
}

void TfReg::comboChanged() {
    // Clearing and filling change the edit text several times; the block keeps these texts from
    // being looked up as variable names.
    const QSignalBlocker block(cbVName);
    cbVName->clear();
    for (const std::string& name : panel_.map().items()) cbVName->addItem(q(name));
    // The first item added to an empty combo becomes the current one, so the choice is taken back.
    // That empties the text, which is why the panel's text is set after it.
    cbVName->setCurrentIndex(-1);
    cbVName->setEditText(q(panel_.comboText()));
}

void TfReg::mainWidthRequested(int width) {
    // This and the four methods below pass a request of the panel to a callback given to the
    // window; one that is not set is skipped.
    if (mainWidth_) mainWidth_(width);
}

void TfReg::leaveTransparentMode() {
    if (leaveTransparent_) leaveTransparent_();
}

void TfReg::showScriptWindow() {
    if (showScript_) showScript_();
}

void TfReg::showAutoTestWindow() {
    if (showAutoTest_) showAutoTest_();
}

void TfReg::showRemoteWindow() {
    if (showRemote_) showRemote_();
}

// ---- RefreshView -------------------------------------------------------------------

void TfReg::refreshChanged() {
    // Shows the whole state at each call instead of tracking what changed. Most parts are compared
    // first, so that repeated calls disturb neither the cursor nor the timer.
    const AutoRefresh& r = panel_.refresh();
    // A table with 4 grid lines and no rows shows 4 empty lines; more rows than grid lines still
    // all show.
    const int lines = std::max(r.gridLines(), r.rowCount());
    if (sgAReg->rowCount() != lines) sgAReg->setRowCount(lines);
    for (int line = 0; line < lines; ++line) {
        // Lines past the last row are filled from this empty row, which wipes the text of removed
        // rows.
        const RefreshRow blank;
        const RefreshRow& row = line < r.rowCount() ? r.rows()[static_cast<std::size_t>(line)] : blank;
        // The order must match the header's columns: No, R/W, Type, Addr, Data, Name.
        const std::string* cells[6] = {&row.no, &row.rw, &row.type, &row.addr, &row.data, &row.name};
        for (int c = 0; c < 6; ++c) {
            QTableWidgetItem* item = sgAReg->item(line, c);
            // A new line has no items yet; the grid takes ownership of the ones made here.
            if (!item) sgAReg->setItem(line, c, item = new QTableWidgetItem);
            if (item->text() != q(*cells[c])) item->setText(q(*cells[c]));
        }
    }
    const RefreshButtons b = r.buttons();
    btnAdd->setEnabled(b.add);
    btnInsert->setEnabled(b.insert);
    btnRemove->setEnabled(b.remove);
    btnClrAll->setEnabled(b.clearAll);
    btnClrData->setEnabled(b.clearData);
    btnClrFile->setEnabled(b.clearFile);
    btnRefresh->setEnabled(b.start);
    btnRfStop->setEnabled(b.stop);
    btnRfLoad->setEnabled(b.load);
    btnRfSave->setEnabled(b.save);
    tbSpeed->setEnabled(b.speed);
    {
        // The slider limits the value to 100 to 4000. The block keeps that limited value from
        // going back to the table as a user's move.
        const QSignalBlocker block(tbSpeed);
        tbSpeed->setValue(r.speedPosition());
    }
    // Left alone when equal, so the cursor stays in place while the user types a time.
    if (eShowTime->text() != q(r.showTimeText())) {
        const QSignalBlocker block(eShowTime);
        eShowTime->setText(q(r.showTimeText()));
    }
    {
        const QSignalBlocker block(chkARfsh);
        chkARfsh->setChecked(r.checked());
    }
    // Setting the interval of a running timer starts its wait anew. Done at each call, frequent
    // changes could put off the next tick again and again; start() is guarded for the same reason.
    if (refTimer->interval() != r.interval()) refTimer->setInterval(r.interval());
    if (r.timerOn() && !refTimer->isActive()) refTimer->start();
    if (!r.timerOn() && refTimer->isActive()) refTimer->stop();
    buttonsChanged();
}

}  // namespace zep::regmem

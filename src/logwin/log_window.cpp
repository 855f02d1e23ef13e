/*
 * Builds the Log window, wires its controls and switches between three ways of talking to the
 * board: packets, transparent and debug. Events from the link reach feed_, which turns them into
 * lines for meLog; typed text goes the other way, through link_ or straight to its port. Ticking
 * either mode box turns packet mode off, and its handler unticks the other box before it sets its
 * own state. The link may be missing: packetMode_ is kept here and passed on by setLink. The
 * constructor must build the controls before FormCreate, which uses them.
 */
#include "logwin/log_window.h"

#include <QCheckBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include "link/link.h"
#include "logwin/debugsend.h"
#include "platform/clock.h"
#include "platform/qt/speedbutton.h"

namespace zep::logwin {

namespace {

// The locale's long time format with its time-zone fields taken out.
QString longTimeFormat(const QLocale& locale) {
    // For a format such as "HH:mm:ss t" the loop drops the t and simplified() the blank left
    // behind, giving "HH:mm:ss". A t between single quotes is literal text and stays; the quotes
    // are copied too, since the result is again a format. If nothing is left, a fixed format is
    // used.
    const QString fmt = locale.timeFormat(QLocale::LongFormat);
    QString out;
    bool quoted = false;
    for (QChar c : fmt) {
        if (c == u'\'') quoted = !quoted;
        if (!quoted && c == u't') continue;
        out += c;
    }
    out = out.simplified();
    return out.isEmpty() ? QStringLiteral("HH:mm:ss") : out;
}

zep::TSpeedButton* speedButton(QWidget* parent, const char* name, const char* hint,
                               QStyle::StandardPixmap icon) {
    auto* b = new zep::TSpeedButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setHint(QString::fromLatin1(hint));
    b->setAllowAllUp(true);
    b->setGlyph(parent->style()->standardIcon(icon));
    return b;
}

}  // namespace

namespace {

QDateTime toDateTime(std::chrono::system_clock::time_point t) {
    // fromMSecsSinceEpoch yields local time, so the time and date taken from the result are the
    // user's. Anything finer than a millisecond is cut off.
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count());
}

}  // namespace

std::string LongTimeText(std::chrono::system_clock::time_point t) {
    const QLocale locale;
    return locale.toString(toDateTime(t).time(), longTimeFormat(locale)).toStdString();
}

std::string LogStartLine(std::chrono::system_clock::time_point now) {
    const QLocale locale;
    return "Log start : " + LongTimeText(now) + ", " +
           locale.toString(toDateTime(now).date(), QLocale::ShortFormat).toStdString();
}

// The feed's callback looks meLog up at each call, so it can be made here, before buildControls
// creates the memo. No line arrives until setLink subscribes the feed.
TfLog::TfLog(zep::Settings& settings, QWidget* parent)
    : QWidget(parent),
      settings_(settings),
      feed_([this](const std::string& line, bool toFile) { meLog->addLine(line, toFile); }, LongTimeText) {
    setWindowTitle(QStringLiteral("Log"));
    buildControls();
    meLog->enterLogFolder();
    FormCreate();
}

TfLog::~TfLog() = default;

void TfLog::buildControls() {
    btnStopLog = speedButton(this, "btnStopLog", "stop log", QStyle::SP_MediaPause);
    btnTimeStamp = speedButton(this, "btnTimeStamp", "show time stamp", QStyle::SP_FileDialogDetailedView);
    btnToFile = speedButton(this, "btnToFile", "save log to file", QStyle::SP_DialogSaveButton);
    DisableErase = speedButton(this, "DisableErase", "stop clearing Info", QStyle::SP_DialogNoButton);

    cbTranMode = new QCheckBox(QStringLiteral("Transparent "), this);
    cbTranMode->setObjectName(QStringLiteral("cbTranMode"));
    eStr = new QLineEdit(this);
    eStr->setObjectName(QStringLiteral("eStr"));
    eStr->setToolTip(QStringLiteral("data to send"));
    eStr->setMaxLength(100);
    btnSend = new QPushButton(QStringLiteral("Send"), this);
    btnSend->setObjectName(QStringLiteral("btnSend"));
    btnSend->setToolTip(QStringLiteral("send the data"));
    btnSend->setDefault(true);

    EnDebug = new QCheckBox(QStringLiteral("Enable Debug"), this);
    EnDebug->setObjectName(QStringLiteral("EnDebug"));
    DebugEdit = new QLineEdit(this);
    DebugEdit->setObjectName(QStringLiteral("DebugEdit"));
    DebugHex = new QCheckBox(QStringLiteral("Hexadeicmal"), this);
    DebugHex->setObjectName(QStringLiteral("DebugHex"));
    DebugSend = new QPushButton(QStringLiteral("Send"), this);
    DebugSend->setObjectName(QStringLiteral("DebugSend"));

    meLog = new TLogMemo(this);
    meLog->setObjectName(QStringLiteral("meLog"));
    meLog->setToolTip(QStringLiteral("Double click to clear"));
    meLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette pal = meLog->palette();
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Text, Qt::black);
    meLog->setPalette(pal);
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(12);
    meLog->setFont(font);
    meLog->setMaxLines(200);
    meLog->setCheckTimeout(200);
    meLog->setFileName("ZepLog");
    meLog->setFileAppend(true);

    // The edits take the room; the buttons keep their natural width.
    eStr->setMinimumWidth(100);
    DebugEdit->setMinimumWidth(90);
    for (QPushButton* b : {btnSend, DebugSend})
        b->setMaximumWidth(b->fontMetrics().horizontalAdvance("Send") + 24);

    // The tool panel scrolls sideways when the window is narrower than its controls,
    // so the main window keeps the size of its table and no control overlaps another.
    auto* panelWidget = new QWidget;
    auto* panel = new QHBoxLayout(panelWidget);
    panel->setContentsMargins(2, 2, 2, 2);
    for (QWidget* w :
         std::initializer_list<QWidget*>{btnStopLog, btnTimeStamp, btnToFile, DisableErase, cbTranMode, eStr,
                                         btnSend, EnDebug, DebugEdit, DebugHex, DebugSend})
        panel->addWidget(w, w == eStr || w == DebugEdit ? 1 : 0);
    auto* panelScroll = new QScrollArea(this);
    panelScroll->setObjectName(QStringLiteral("panelScroll"));
    panelScroll->setFrameShape(QFrame::NoFrame);
    panelScroll->setWidgetResizable(true);
    panelScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    panelScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    panelScroll->setWidget(panelWidget);
    // Room for the horizontal scroll bar is set aside at all times, so the bar does not cover the
    // controls when it appears.
    panelScroll->setFixedHeight(panelWidget->sizeHint().height() +
                                panelScroll->horizontalScrollBar()->sizeHint().height());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(panelScroll);
    layout->addWidget(meLog, 1);

    // Speed buttons react to the user only; the check boxes also to ticks set
    // from code, since one mode unticks the other and its handler must run.
    connect(btnToFile, &zep::TSpeedButton::clicked, this, &TfLog::btnToFileClick);
    connect(btnStopLog, &zep::TSpeedButton::clicked, this, &TfLog::btnStopLogClick);
    connect(btnTimeStamp, &zep::TSpeedButton::clicked, this, &TfLog::btnTimeStampClick);
    connect(DisableErase, &zep::TSpeedButton::clicked, this, &TfLog::DisableEraseClick);
    connect(cbTranMode, &QCheckBox::toggled, this, &TfLog::cbTranModeClick);
    connect(EnDebug, &QCheckBox::toggled, this, &TfLog::EnableDebugClick);
    connect(btnSend, &QPushButton::clicked, this, &TfLog::btnSendClick);
    // The default button: Enter in the edit sends.
    connect(eStr, &QLineEdit::returnPressed, this, [this] {
        if (btnSend->isEnabled()) btnSendClick();
    });
    connect(DebugSend, &QPushButton::clicked, this, &TfLog::vDebugSendClick);
    connect(meLog, &TLogMemo::doubleClicked, this, &TfLog::meLogDblClick);
    // The lines follow the buttons however they come down (a click, the settings).
    connect(btnTimeStamp, &zep::TSpeedButton::toggled, this,
            [this](bool on) { feed_.options().timeStamp = on; });
    connect(btnToFile, &zep::TSpeedButton::toggled, this,
            [this](bool on) { feed_.options().saveToFile = on; });

    // EnDebug starts unticked and so sends no toggled signal; the debug controls are disabled by
    // hand to match.
    setDebugControls(false);
}

void TfLog::FormCreate() {
    meLog->setKeepDays(settings_.SaveDays);
    meLog->openLog();
    // The header goes to the file only.
    for (const std::string& line : LogHeaderLines(LogStartLine(zep::clock().wallNow())))
        meLog->addLine(line, true);
    // Takes the header out of the memo, where addLine has just put it as well.
    meLog->clearLog();
    {
        // Without the blocker a change of the box would run cbTranModeClick, whose untick path
        // also calls the reset handler. The two calls below set the same state without it.
        const QSignalBlocker block(cbTranMode);
        cbTranMode->setChecked(false);
    }
    setPacketMode(true);
    setTransparentControls(false);
    // This runs the toggled lambda, which sets saveToFile in the feed's options, but not
    // btnToFileClick, so the log opened above is not opened again.
    btnToFile->setChecked(true);
}

void TfLog::closeLog() { meLog->closeLog(); }

int TfLog::toolBarWidth() const {
    const auto* scroll = findChild<QScrollArea*>(QStringLiteral("panelScroll"));
    return scroll && scroll->widget() ? scroll->widget()->sizeHint().width() : 0;
}

// The link learns the mode before its events are watched. Null is allowed: it leaves the window
// without a link, and feed_.watch then drops the former subscription.
void TfLog::setLink(zep::link::Link* link) {
    link_ = link;
    if (link_) link_->setPacketMode(packetMode_);
    feed_.watch(link_);
}

void TfLog::setDebugMode(bool on) {
    debugMode_ = on;
    feed_.options().debugMode = on;
}

void TfLog::setPacketMode(bool on) {
    packetMode_ = on;
    if (link_) link_->setPacketMode(on);
}

// setChecked raises toggled but not clicked: the feed picks up the time stamp option, while the
// click handlers that write to settings_ do not run.
void TfLog::applySettings() {
    btnTimeStamp->setChecked(settings_.TimeStamp != 0);
    DisableErase->setChecked(settings_.DisableErase != 0);
}

bool TfLog::timeStamp() const { return btnTimeStamp->isChecked(); }

std::string TfLog::longTimeText(std::chrono::system_clock::time_point t) const { return LongTimeText(t); }

bool TfLog::saveToFile() const { return btnToFile->isChecked(); }

void TfLog::addLine(const std::string& line, bool toFile) { meLog->addLine(line, toFile); }

void TfLog::meLogDblClick() {
    if (DisableErase->isChecked()) return;
    meLog->clearLog();
    if (btnToFile->isChecked()) {
        meLog->closeLog();
        meLog->openLog();
    }
}

void TfLog::btnToFileClick() {
    if (btnToFile->isChecked())
        meLog->openLog();
    else
        meLog->closeLog();
}

void TfLog::btnStopLogClick() {
    // No command goes out while the link still waits for a reply to an earlier one.
    if (!link_ || link_->pendingReply() != zep::link::rkNone) return;
    if (btnStopLog->isChecked())
        link_->SendStopLog();
    else
        link_->SendResumeLog();
}

void TfLog::btnTimeStampClick() { settings_.TimeStamp = btnTimeStamp->isChecked() ? 1 : 0; }

void TfLog::DisableEraseClick() { settings_.DisableErase = DisableErase->isChecked() ? 1 : 0; }

void TfLog::cbTranModeClick() {
    if (cbTranMode->isChecked()) {
        // If EnDebug was ticked, unticking it runs EnableDebugClick at once, and that turns packet
        // mode back on. So it has to come before setPacketMode(false); the other way round the
        // window would end up in packet mode with this box ticked.
        EnDebug->setChecked(false);
        setPacketMode(false);
        // Clears the awaited reply, which would otherwise keep btnStopLogClick from sending.
        if (link_) link_->setPendingReply(zep::link::rkNone);
        setTransparentControls(true);
        return;
    }
    // Packet mode is on again before the reset runs, and the quiet flag covers just the reset_
    // call. This path also runs when EnableDebugClick unticks the box, so going from transparent
    // to debug includes a reset.
    setPacketMode(true);
    setTransparentControls(false);
    if (link_) link_->setQuietReset(true);
    if (reset_) reset_();
    if (link_) link_->setQuietReset(false);
}

void TfLog::btnSendClick() {
    if (link_) link_->SendHexText(eStr->text().toStdString());
    eStr->clear();
}

void TfLog::EnableDebugClick() {
    if (EnDebug->isChecked()) {
        // The order matters as in cbTranModeClick: unticking the other box turns packet mode on,
        // so setPacketMode(false) must come after it.
        cbTranMode->setChecked(false);
        setPacketMode(false);
        if (link_) link_->setPendingReply(zep::link::rkNone);
        setDebugControls(true);
        setDebugMode(true);
        return;
    }
    setPacketMode(true);
    setDebugControls(false);
    setDebugMode(false);
}

void TfLog::vDebugSendClick() {
    if (!link_) return;
    const bool hex = DebugHex->isChecked();
    // toLatin1 gives one byte per character, so plain text goes out in that encoding and not as
    // UTF-8. The hex flag also selects one write per byte in SendDirect.
    const std::vector<std::uint8_t> bytes = DebugSendBytes(DebugEdit->text().toLatin1().toStdString(), hex);
    // A closed or failing port ends the send; its failure was reported when it was opened.
    (void)SendDirect(link_->port(), bytes, hex);
}

void TfLog::setTransparentControls(bool on) {
    eStr->setEnabled(on);
    btnSend->setEnabled(on);
}

void TfLog::setDebugControls(bool on) {
    DebugEdit->setEnabled(on);
    DebugSend->setEnabled(on);
    DebugHex->setEnabled(on);
}

}  // namespace zep::logwin

/*
 * Builds the dump window and turns Start and Load into work of three kinds: a register-read dump
 * run by dump_, a transfer on the thread of worker_, or a register load held in load_ and stepped
 * by tmLoad_. The core reports back through the MemDumpView methods, already on the window's
 * thread, while the worker's callbacks are queued onto it, so widgets are touched from one thread.
 * Start doubles as Cancel for the dump and the worker. Worker transfers end in workerEnd and
 * register loads in loadStep, which give the buttons back before a new job is begun.
 */
#include "regmem/memdump_window.h"

#include <QCheckBox>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/progfolder.h"
#include "common/zepbase.h"
#include "platform/dialogs.h"
#include "platform/qt/radiogroup.h"
#include "platform/qt/speedbutton.h"
#include "regmem/regrows.h"

namespace zep::regmem {

namespace {

// Takes the bytes as UTF-8, unlike setCell, which takes each byte as one Latin-1 character.
QString qs(const std::string& s) { return QString::fromStdString(s); }

// Creates all 17 x 17 items up front and shades row 0 and column 0 as headers; Qt's own headers
// are hidden, so these cells take their place.
QTableWidget* makeGrid(QWidget* parent, const char* name, int columnWidth, bool courier) {
    auto* g = new QTableWidget(17, 17, parent);
    g->setObjectName(name);
    g->horizontalHeader()->hide();
    g->verticalHeader()->hide();
    // The minimum is lowered first because the header's own minimum depends on style and font and
    // could exceed the 16 pixel columns of the character grid.
    g->horizontalHeader()->setMinimumSectionSize(8);
    g->horizontalHeader()->setDefaultSectionSize(columnWidth);
    g->verticalHeader()->setMinimumSectionSize(8);
    g->verticalHeader()->setDefaultSectionSize(19);
    g->setColumnWidth(0, 32);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setTextElideMode(Qt::ElideNone);
    g->setWordWrap(false);
    g->setSelectionMode(QAbstractItemView::NoSelection);
    if (courier) {
        QFont f("Courier New");
        f.setStyleHint(QFont::Monospace);
        f.setPointSize(9);
        g->setFont(f);
    }
    for (int r = 0; r < 17; ++r)
        for (int c = 0; c < 17; ++c) {
            auto* item = new QTableWidgetItem();
            if (r == 0 || c == 0) item->setBackground(g->palette().button());
            g->setItem(r, c, item);
        }
    return g;
}

// Every column, the frame and the vertical scroll bar.
int gridContentWidth(const QTableWidget* g) {
    // For the character grid the columns give 32 + 16 x 16 = 288 pixels. The scroll bar is counted
    // even while hidden, so that its appearing does not cover the last column.
    int w = 2 * g->frameWidth() + g->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, g);
    for (int c = 0; c < g->columnCount(); ++c) w += g->columnWidth(c);
    return w;
}

// The word layout shows 4 data columns: cells beyond them do not exist.
void setCell(QTableWidget* g, int r, int c, const std::string& text) {
    // Callers may loop over all 16 data columns whatever the layout: with 5 columns in the grid,
    // writes to columns 5 to 16 end here.
    if (c >= g->columnCount() || r >= g->rowCount()) return;
    if (!g->item(r, c)) g->setItem(r, c, new QTableWidgetItem());
    // Latin-1 maps each byte to exactly one character, so a dumped byte of 0x80 or more still
    // fills one cell position and cannot spoil its neighbours as broken UTF-8 would.
    g->item(r, c)->setText(QString::fromLatin1(text.data(), static_cast<int>(text.size())));
}

}  // namespace

// dump_ and worker_ share the one link, so the handlers below check who is running before they
// start anything.
TfMemDump::TfMemDump(link::Link& link, Settings& settings, QWidget* parent)
    : QWidget(parent), link_(link), settings_(settings), dump_(link), worker_(link) {
    setObjectName("fMemDump");
    setWindowTitle("Memory Dump");
    build();
    // build() has drawn the first grids without the view. Once the view is set, setStartCaption
    // uses tmDumpPoll_, so no dump may start until that timer exists.
    dump_.setView(this);
    tmLoad_ = new QTimer(this);
    tmLoad_->setInterval(static_cast<int>(LoadJob::kPauseMs));
    connect(tmLoad_, &QTimer::timeout, this, &TfMemDump::loadStep);
    // While a register-read dump runs: the port is watched (a pulled cable ends the
    // dump), and a reply-paced dump runs the link's tick every millisecond.
    tmDumpPoll_ = new QTimer(this);
    // Only a first value: btnStartClick sets the interval again for each dump, from the
    // ReplyPacedDump setting.
    tmDumpPoll_->setInterval(1);
    connect(tmDumpPoll_, &QTimer::timeout, this, &TfMemDump::dumpPollTick);
}

// The worker's callbacks hold a pointer to this window, so the thread must have ended before the
// members go. Calls it has already queued are dropped by Qt together with their receiver.
TfMemDump::~TfMemDump() {
    worker_.stop();
    worker_.join();
}

void TfMemDump::build() {
    auto* top = new QGridLayout();
    top->addWidget(new QLabel("Address :"), 0, 0);
    eAddr = new QLineEdit("0", this);
    eAddr->setObjectName("eAddr");
    eAddr->setAlignment(Qt::AlignRight);
    eAddr->setFixedWidth(90);
    top->addWidget(eAddr, 0, 1);
    auto* arrows = new QVBoxLayout();
    arrows->setSpacing(0);
    UpDownUp = new QToolButton(this);
    UpDownUp->setObjectName("UpDownUp");
    UpDownUp->setArrowType(Qt::UpArrow);
    UpDownUp->setFixedSize(17, 11);
    UpDownDown = new QToolButton(this);
    UpDownDown->setObjectName("UpDownDown");
    UpDownDown->setArrowType(Qt::DownArrow);
    UpDownDown->setFixedSize(17, 11);
    arrows->addWidget(UpDownUp);
    arrows->addWidget(UpDownDown);
    top->addLayout(arrows, 0, 2);
    top->addWidget(new QLabel("Length:"), 1, 0);
    eLength = new QLineEdit("256", this);
    eLength->setObjectName("eLength");
    eLength->setAlignment(Qt::AlignRight);
    eLength->setFixedWidth(90);
    // Accepts digits or nothing; an empty box becomes 256 at Start. The address box has no
    // validator, so its text is checked when it is used.
    eLength->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), eLength));
    top->addWidget(eLength, 1, 1);

    rgDumpType = new TRadioGroup("Type ", this);
    rgDumpType->setObjectName("rgDumpType");
    // The profile's width, or more where a column's captions need it on this font.
    rgDumpType->setFitCaptions(true);
    cbDoubleWord = new QCheckBox("Double Word", this);
    cbDoubleWord->setObjectName("cbDoubleWord");
    // Matches the core's own default of double words. The first grids below are drawn from the
    // core before any click has passed the box on, so the two must agree.
    cbDoubleWord->setChecked(true);
    cbLittleEndian = new QCheckBox("Little Endian", this);
    cbLittleEndian->setObjectName("cbLittleEndian");
    cbFastDump = new QCheckBox("Fast Dump", this);
    cbFastDump->setObjectName("cbFastDump");
    btnStart = new TSpeedButton(this, 75, 25);
    btnStart->setObjectName("btnStart");
    btnStart->setText("Start");
    QPalette pal = btnStart->palette();
    pal.setColor(QPalette::ButtonText, Qt::blue);
    btnStart->setPalette(pal);
    pbDumpProgress = new QProgressBar(this);
    pbDumpProgress->setObjectName("pbDumpProgress");
    pbDumpProgress->setRange(0, 255);
    // The share done as a number on the bar: a long dump or load shows how far it is.
    pbDumpProgress->setTextVisible(true);
    pbDumpProgress->setFormat(QStringLiteral("%p %"));
    eFilename = new QLineEdit(this);
    eFilename->setObjectName("eFilename");
    SaveMemData = new QPushButton("Save", this);
    SaveMemData->setObjectName("SaveMemData");
    btnLoadMemData = new QPushButton("Load", this);
    btnLoadMemData->setObjectName("btnLoadMemData");

    auto* boxes = new QVBoxLayout();
    boxes->addWidget(cbDoubleWord);
    boxes->addWidget(cbLittleEndian);
    boxes->addWidget(cbFastDump);
    auto* head = new QHBoxLayout();
    head->addLayout(top);
    head->addWidget(rgDumpType);
    head->addLayout(boxes);
    head->addStretch(1);
    auto* actions = new QHBoxLayout();
    actions->addWidget(btnStart);
    actions->addWidget(pbDumpProgress, 1);
    actions->addWidget(eFilename, 1);
    actions->addWidget(SaveMemData);
    actions->addWidget(btnLoadMemData);

    sgOutputHex = makeGrid(this, "sgOutputHex", 24, true);
    sgOutputChar = makeGrid(this, "sgOutputChar", 16, false);
    // The character grid is as wide as its 16 columns and the row header, so it
    // never scrolls sideways; the hex grid takes the rest of the width.
    sgOutputChar->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sgOutputChar->setFixedWidth(gridContentWidth(sgOutputChar));
    auto* grids = new QHBoxLayout();
    grids->addWidget(sgOutputHex, 3);
    grids->addWidget(sgOutputChar);

    auto* all = new QVBoxLayout(this);
    all->addLayout(head);
    all->addLayout(actions);
    all->addLayout(grids, 1);

    // The character grid's captions are written once here; showGrids and clearGridCells start at
    // row and column 1 and leave them alone. The hex grid's captions come with each DumpGrids
    // instead, as they can change with the layout.
    for (int i = 0; i < 16; ++i) {
        const std::string h = " " + HexText(static_cast<std::uint32_t>(i), 1);
        setCell(sgOutputChar, 0, i + 1, h);
        setCell(sgOutputChar, i + 1, 0, h);
    }
    showGrids(dump_.Grids());

    connect(btnStart, &QToolButton::clicked, this, [this] { btnStartClick(); });
    connect(UpDownUp, &QToolButton::clicked, this, [this] { UpDownClick(true); });
    connect(UpDownDown, &QToolButton::clicked, this, [this] { UpDownClick(false); });
    connect(rgDumpType, &TRadioGroup::clicked, this, [this](int i) { rgDumpTypeClick(i); });
    connect(cbLittleEndian, &QCheckBox::clicked, this, [this] { cbLittleEndianClick(); });
    connect(cbDoubleWord, &QCheckBox::clicked, this, [this] { cbDoubleWordClick(); });
    connect(SaveMemData, &QPushButton::clicked, this, [this] { SaveMemDataClick(); });
    connect(btnLoadMemData, &QPushButton::clicked, this, [this] { btnLoadMemDataClick(); });
}

// Puts both the group and the core back to type 0, so the core does not keep an index into the
// former list. Hiding the fast box does not untick it: its state still counts at Start unless
// fastDumpUntick clears it.
void TfMemDump::applyProfile(const std::vector<std::string>& dumpTypes, int columns, int width,
                             bool fastDumpShown, bool fastDumpUntick) {
    QStringList items;
    for (const std::string& t : dumpTypes) items << qs(t);
    rgDumpType->setItems(items);
    rgDumpType->setColumns(columns);
    rgDumpType->setGroupWidth(width);
    rgDumpType->setItemIndex(0);
    dump_.setTypeIndex(0);
    if (fastDumpUntick) cbFastDump->setChecked(false);
    cbFastDump->setVisible(fastDumpShown);
}

// Writes the default into the box as well as returning it, so a later Load finds a name there and
// opens no file dialog.
std::string TfMemDump::fileBoxOrDefault() {
    if (eFilename->text().isEmpty()) eFilename->setText(qs(ProgramFolder() + "fastdump.bin"));
    return eFilename->text().toStdString();
}

// A press is tried in order as the cancel of a worker, then as a start planned by PlanDumpStart,
// whose register-read path is in turn a cancel when such a dump already runs.
void TfMemDump::btnStartClick() {
    if (eAddr->text().isEmpty()) eAddr->setText("0");
    if (eLength->text().isEmpty()) eLength->setText("256");
    // While a worker holds the port the button is its Cancel, whatever the boxes say
    // now (the ZP6610 worker's end handler then runs as its thread ends).
    if (worker_.running()) {
        worker_.stop();
        // For a worker that owns the port the caption goes back at once; for the others it stays
        // "Cancel" until workerEnd. In both cases the thread is joined there, not here, so the
        // window does not block.
        if (workerOwnsPort_) {
            workerOwnsPort_ = false;
            setStartCaption("Start");
        }
        return;
    }
    const std::uint32_t address = ParseHexText(eAddr->text().toStdString());
    // Text that is no hexadecimal number is passed on as no address rather than as the kNoValue
    // marker. The file box is handed over as a function, so it is filled with the default only if
    // the plan asks for a name.
    const DumpStart start = PlanDumpStart(
        link_.chipKind(), rgDumpType->itemIndex(), cbFastDump->isChecked(),
        address == kNoValue ? std::nullopt : std::optional<std::uint32_t>(address),
        static_cast<std::uint32_t>(eLength->text().toULongLong()), [this] { return fileBoxOrDefault(); },
        dump_.running());
    // Shown before the path is chosen, so a refused start has already told its reason when the
    // switch returns.
    if (!start.message.empty()) dialogs().message(start.message, start.caption, mb::Ok);
    switch (start.path) {
        case StartPath::BigDramWorker:
        case StartPath::FastDramWorker:
            // The transfer runs on its own thread here, so Cancel can stop it.
            startWorker(start);
            return;
        case StartPath::Refused:
            return;
        case StartPath::RegisterRead:
            break;
    }
    if (dump_.running()) {
        dump_.Cancel();
        tmDumpPoll_->stop();
        return;
    }
    dump_.setDoubleWord(cbDoubleWord->isChecked());
    dump_.setLittleEndian(cbLittleEndian->isChecked());
    (void)dump_.StartRegisterDump(eAddr->text().toStdString(), eLength->text().toStdString());
    // A type that cannot be dumped this way leaves nothing running, and then there is nothing for
    // the timer to watch.
    if (!dump_.running()) return;
    // Without reply pacing the timer just watches the port, so the slower interval is enough.
    tmDumpPoll_->setInterval(settings_.ReplyPacedDump ? 1 : static_cast<int>(kPortWatchMs));
    tmDumpPoll_->start();
}

void TfMemDump::dumpPollTick() {
    // The timer stops itself when the dump has ended by another route, or when the link is leased
    // and must not be ticked from here.
    if (!dump_.running() || link_.leased()) {
        tmDumpPoll_->stop();
        return;
    }
    // The tick may complete the dump; the port check after it runs in both modes, and is all that
    // a dump without reply pacing needs from this timer.
    if (settings_.ReplyPacedDump && link_.inStep()) (void)link_.tmPollTimer();
    if (dump_.EndIfPortGone()) tmDumpPoll_->stop();
}

DramCallbacks TfMemDump::callbacks(bool restartLink) {
    DramCallbacks cb;
    // Every call comes from the worker's thread: queued onto this window's.
    cb.progressRange = [this](std::uint64_t max) {
        QMetaObject::invokeMethod(
            this,
            [this, max] {
                // QProgressBar counts in int, so larger values are held at 0x7FFFFFFF; a plain
                // cast of 0x80000000 would turn negative.
                pbDumpProgress->setRange(0, static_cast<int>(std::min<std::uint64_t>(max, 0x7FFFFFFF)));
            },
            Qt::QueuedConnection);
    };
    cb.progress = [this](std::uint64_t p) {
        QMetaObject::invokeMethod(
            this,
            [this, p] { pbDumpProgress->setValue(static_cast<int>(std::min<std::uint64_t>(p, 0x7FFFFFFF))); },
            Qt::QueuedConnection);
    };
    // The result is copied into the queued call, because the reference may be gone by the time the
    // window's thread gets to it.
    cb.finished = [this, restartLink](const DramResult& r) {
        QMetaObject::invokeMethod(
            this, [this, r, restartLink] { workerEnd(r, restartLink); }, Qt::QueuedConnection);
    };
    return cb;
}

// The flags and caption can be set after the start without a race: even if the thread ends at
// once, its workerEnd is queued and cannot run until this handler has returned to the event loop.
void TfMemDump::startWorker(const DumpStart& start) {
    bool started = false;
    if (start.path == StartPath::BigDramWorker) {
        started = StartDumpWorker(worker_, start, callbacks(true));
        workerOwnsPort_ = started;
    } else {
        // A length of 0 would give the range 0 to 0, which Qt draws as a busy bar without a
        // percentage.
        pbDumpProgress->setRange(0, static_cast<int>(std::min<std::uint32_t>(start.fast.length, 0x7FFFFFFF)));
        started = StartDumpWorker(worker_, start, callbacks(false));
    }
    if (started) setStartCaption("Cancel");
}

void TfMemDump::workerEnd(const DramResult& result, bool restartLink) {
    // The finished call was sent from the thread itself, which may still be on its way out, so it
    // is joined before anything else.
    worker_.join();
    for (const DramMessage& m : result.messages) dialogs().message(m.text, m.caption, mb::Ok);
    workerOwnsPort_ = false;
    setStartCaption("Start");
    // Only a fast load disables this button for a worker; after a dump the call changes nothing.
    btnLoadMemData->setEnabled(true);
    // True for the DRAM worker that takes over the port: the link is set up again through reset_,
    // if one was given, once the thread is gone and its messages are read.
    if (restartLink && reset_) reset_();
}

void TfMemDump::UpDownClick(bool up) {
    eAddr->setText(qs(dump_.UpDownClick(eAddr->text().toStdString(), up)));
}

void TfMemDump::rgDumpTypeClick(int index) {
    dump_.setTypeIndex(index);
    eAddr->setText(qs(dump_.rgDumpTypeClick()));
}

// The flag goes to the core first, since Redraw draws with what the core holds. Connected to
// clicked, which setChecked from code does not raise.
void TfMemDump::cbLittleEndianClick() {
    dump_.setLittleEndian(cbLittleEndian->isChecked());
    dump_.Redraw();
}

void TfMemDump::cbDoubleWordClick() {
    dump_.setDoubleWord(cbDoubleWord->isChecked());
    dump_.Redraw();
}

void TfMemDump::SaveMemDataClick() {
    const auto file =
        SaveFileOf(folders::kDump, "Save", "Memory Data (*.Bin)|*.Bin|Memory Data (*.Hex)|*.Hex");
    if (!file) return;
    std::string path = *file;
    if (path.find('.') == std::string::npos) path += ".Bin";
    (void)dump_.SaveToFile(path);
}

void TfMemDump::btnLoadMemDataClick() {
    // One load at a time, and none beside a worker; the press is ignored without a message.
    if (load_ || worker_.running()) return;
    const DumpRow& d = DumpRowOf(link_.chipKind());
    const int type = rgDumpType->itemIndex();
    if (!d.loads(type)) return;
    if (eFilename->text().isEmpty()) {
        const auto file =
            OpenFileOf(folders::kDump, "Open", "Memory Data (*.Bin)|*.Bin|Memory Data (*.Hex)|*.Hex");
        if (!file) return;
        eFilename->setText(qs(*file));
    }
    const std::string file = eFilename->text().toStdString();
    if (d.fastLoad) {
        FastDramJob job;
        job.transferMode = 1;
        // As the register load does: an address that is no number loads nothing.
        const std::string addressText = eAddr->text().toStdString();
        job.address = addressText.empty() ? 0 : ParseHexText(addressText);
        // An empty box counts as address 0, while text that does not parse is reported and stops
        // the load before any button or bar has changed.
        if (job.address == kNoValue) {
            dialogs().message("Error: Invalid Address \"" + addressText + "\", nothing loaded", "Error",
                              mb::Ok);
            return;
        }
        job.length = static_cast<std::uint32_t>(eLength->text().toULongLong());
        job.fileName = file;
        pbDumpProgress->setRange(0, 100);
        // While it runs Start is its Cancel, as during a fast dump; the worker's end gives
        // the caption back.
        if (worker_.startFast(job, callbacks(false))) {
            btnLoadMemData->setEnabled(false);
            setStartCaption("Cancel");
        }
        return;
    }
    LoadPlan plan = PlanRegisterLoad(link_.chipKind(), type, eAddr->text().toStdString(),
                                     eLength->text().toStdString(), file);
    if (!plan.ok) return;
    load_ = std::make_unique<LoadJob>(link_, std::move(plan));
    btnLoadMemData->setEnabled(false);
    pbDumpProgress->setRange(0, 100);
    // The first step runs at once instead of after a timer interval. If it already finishes the
    // job, loadStep has cleared load_ and the timer is not started.
    loadStep();
    if (load_) tmLoad_->start();
}

void TfMemDump::loadStep() {
    if (!load_) return;
    (void)load_->step();
    pbDumpProgress->setValue(static_cast<int>(load_->progress(100)));
    if (!load_->done()) return;
    tmLoad_->stop();
    // The plan is copied and the job released before any dialog opens. A dialog runs its own event
    // loop, and a Load pressed meanwhile must not find a finished job in load_.
    const LoadPlan plan = load_->plan();
    load_.reset();
    btnLoadMemData->setEnabled(true);
    if (plan.showKept) showKept(plan.kept);
    if (!plan.shortage.empty()) dialogs().message(plan.shortage, "Error", mb::Ok);
}

// Draws only: the kept bytes do not enter the core's buffer, so Save still writes the last dump.
void TfMemDump::showKept(const std::vector<std::uint8_t>& kept) {
    // In the 16-column layout, whatever layout the grid had before.
    showGrids(DrawKeptGrids(kept));
}

// ---- MemDumpView ---------------------------------------------------------------

void TfMemDump::setStartCaption(const std::string& caption) {
    btnStart->setText(qs(caption));
    if (caption == "Start") tmDumpPoll_->stop();
}

// Has to come before the positions it covers, since QProgressBar ignores a value outside its
// range.
void TfMemDump::setProgressRange(std::uint32_t max) {
    pbDumpProgress->setRange(0, static_cast<int>(std::min<std::uint32_t>(max, 0x7FFFFFFF)));
}

void TfMemDump::setProgress(std::uint32_t position) {
    pbDumpProgress->setValue(static_cast<int>(std::min<std::uint32_t>(position, 0x7FFFFFFF)));
}

// Loops over 16 data columns in both grids; in the word layout setCell drops those the hex grid
// lacks. Header cells are left as they are.
void TfMemDump::clearGridCells() {
    for (int r = 1; r < 17; ++r)
        for (int c = 1; c < 17; ++c) {
            setCell(sgOutputHex, r, c, " ");
            setCell(sgOutputChar, r, c, " ");
        }
}

void TfMemDump::showGrids(const DumpGrids& g) {
    // Gives 17 columns for bytes or 5 for words. Shrinking deletes the items of the removed
    // columns, so on the way back from words to bytes the loop below has to create them again and
    // shade their header cells anew.
    sgOutputHex->setColumnCount(g.hexColumns + 1);
    for (int c = 1; c <= g.hexColumns; ++c) sgOutputHex->setColumnWidth(c, g.hexColumnWidth);
    sgOutputHex->setColumnWidth(0, 32);
    for (int r = 0; r < 17; ++r)
        for (int c = 0; c <= g.hexColumns; ++c) {
            if (!sgOutputHex->item(r, c)) sgOutputHex->setItem(r, c, new QTableWidgetItem());
            setCell(sgOutputHex, r, c, g.hex[r][c]);
            if (r == 0 || c == 0) sgOutputHex->item(r, c)->setBackground(sgOutputHex->palette().button());
        }
    for (int r = 1; r < 17; ++r)
        for (int c = 1; c < 17; ++c) setCell(sgOutputChar, r, c, g.chr[r][c]);
}

void TfMemDump::setAddressText(const std::string& text) { eAddr->setText(qs(text)); }

void TfMemDump::replyMismatch(const std::string& message) {
    // As Register Access reports it; the core has ended the dump already.
    tmDumpPoll_->stop();
    (void)dialogs().message(message, "Error", mb::Ok | mb::IconError);
}
// setText is not checked by the box's validator, so the core's text appears exactly as given.
void TfMemDump::setLengthText(const std::string& text) { eLength->setText(qs(text)); }

}  // namespace zep::regmem

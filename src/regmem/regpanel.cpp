#include "regmem/regpanel.h"

#include "platform/dialogs.h"
#include "regmem/regrows.h"

namespace zep::regmem {

const char* const kMapFilter = "*.Txt , *.M51|*.TXT;*.M51|*.*|*.*";

namespace {

void show(const MapMessage& m) { (void)dialogs().message(m.text, m.caption, m.flags); }

}  // namespace

RegPanel::RegPanel(link::Link& link, RegAccess& access)
    : link_(link), access_(access), refresh_(*this), registers_(link, access) {
    // FormCreate: every mark and the shared-memory base cleared.
    const bool littleEndian = access_.state().littleEndian;
    access_.state() = AccessState{};
    access_.state().littleEndian = littleEndian;
    access_.setView(this);
    access_.setRefreshRows(&refresh_);
}

RegPanel::~RegPanel() {
    refresh_.FormDestroy();
    access_.setView(nullptr);
    access_.setRefreshRows(nullptr);
}

void RegPanel::applyProfile(std::vector<std::string> typeTexts, bool engineering, bool largeFonts) {
    typeTexts_ = std::move(typeTexts);
    engineering_ = engineering;
    largeFonts_ = largeFonts;
    typeIndex_ = 0;
    regType_ = 0;
    regTypeVisible_ = false;
    // A button one family's space disabled ("SPEED TEST", "PPSEL LO") must not stay
    // disabled on a family whose item 0 would never enable it again.
    readEnabled_ = writeEnabled_ = true;
    if (view_) {
        view_->typeChanged();
        view_->regTypeChanged();
        view_->buttonsChanged();
    }
}

int RegPanel::typeIndexOf(const std::string& text) const {
    for (std::size_t i = 0; i < typeTexts_.size(); ++i)
        if (typeTexts_[i] == text) return static_cast<int>(i);
    return -1;
}

std::string RegPanel::typeText() const {
    if (typeIndex_ < 0 || typeIndex_ >= static_cast<int>(typeTexts_.size())) return {};
    return typeTexts_[static_cast<std::size_t>(typeIndex_)];
}

AccessContext RegPanel::context() const {
    AccessContext c;
    c.chip = link_.chipKind();
    c.engineering = engineering_;
    c.shareMemoryBaseKnown = access_.state().shareMemoryBaseKnown;
    c.shareMemoryBase = access_.state().shareMemoryBase;
    c.mapMissing = map_.MapLoaded(link_.chipKind());
    c.shareMemorySymbolMissing = !c.mapMissing && !map_.FindSymbol("_pbShareMem");
    return c;
}

void RegPanel::leaveTransparentMode() {
    if (!link_.packetMode() && view_) view_->leaveTransparentMode();
}

void RegPanel::buttonsChanged() {
    if (view_) view_->buttonsChanged();
}

void RegPanel::clearLastShown() {
    lastShown_.reset();
    lastMismatch_.reset();
}

// ---- Read and Write -------------------------------------------------------------

bool RegPanel::commonStart(bool write) {
    if (addr_.empty()) {
        (void)dialogs().message("Please assign the address!", "Error", mb::Ok);
        return false;
    }
    if (write && data_.empty()) {
        (void)dialogs().message("Please assign the data!", "Error", mb::Ok);
        return false;
    }
    leaveTransparentMode();
    return true;
}

Sent RegPanel::run(const AccessPlan& plan) {
    if (plan.op == AccessPlan::Op::Nothing) {
        if (plan.message) show(*plan.message);
        return Sent::Nothing;
    }
    dataRed_ = false;
    if (view_) view_->dataTextChanged();
    if (!access_.perform(plan, link::rkAccess)) return Sent::Nothing;
    const bool reply = plan.op != AccessPlan::Op::Request || !plan.write || plan.expectsReply;
    return reply ? Sent::Reply : Sent::NoReply;
}

Sent RegPanel::btnReadClick() {
    if (!commonStart(false)) return Sent::Nothing;
    return run(PlanRead(context(), typeIndex_, addr_, regType_));
}

Sent RegPanel::btnWriteClick() {
    if (!commonStart(true)) return Sent::Nothing;
    return run(PlanWrite(context(), typeIndex_, addr_, data_, regType_, littleEndian()));
}

Sent RegPanel::udAddrClick(bool up) {
    const auto stepped = StepAddressText(link_.chipKind(), typeIndex_, addr_, up);
    if (!stepped) return Sent::Nothing;
    // A stepped address is another address: the selected variable's name no longer
    // goes with it, as when the user types over the box.
    setAddrText(*stepped);
    if (view_) view_->addrTextChanged();
    // The step reads only where "Read" could: while "Auto Refresh" is checked the
    // rows own the replies, and a read here would take a waiting row's answer.
    if (!readEnabled()) return Sent::Nothing;
    return btnReadClick();
}

// ---- memory space ---------------------------------------------------------------

void RegPanel::applyTypeChange(const TypeChange& c) {
    if (c.selectIndex) {
        typeIndex_ = *c.selectIndex;
        if (view_) view_->typeChanged();
    }
    if (c.readEnabled) readEnabled_ = *c.readEnabled;
    if (c.writeEnabled) writeEnabled_ = *c.writeEnabled;
    if (c.addressText) {
        addr_ = *c.addressText;
        if (view_) view_->addrTextChanged();
    }
    if (c.regTypeReset) regType_ = 0;
    if (c.regTypeVisible) regTypeVisible_ = *c.regTypeVisible;
    if (view_) {
        view_->buttonsChanged();
        view_->regTypeChanged();
        if (c.mainWidth) view_->mainWidthRequested(*c.mainWidth);
    }
}

void RegPanel::rgTypeClick() {
    if (refresh_.checked()) {
        map_.CheckNameApplies(link_.chipKind(), typeIndex_, addr_);
        addrEdited_ = false;
        return;
    }
    applyTypeChange(RgTypeChange(link_.chipKind(), typeIndex_, largeFonts_));
}

void RegPanel::btnScriptClick() {
    if (view_) view_->showScriptWindow();
}

void RegPanel::ATBtnClick() {
    if (view_) view_->showAutoTestWindow();
    selectAutoTestType();
}

void RegPanel::btn_IRClick() {
    if (view_) view_->showRemoteWindow();
    selectAutoTestType();
}

void RegPanel::selectAutoTestType() {
    if (const auto index = AutoTestTypeIndex(link_.chipKind())) {
        typeIndex_ = *index;
        if (view_) view_->typeChanged();
    }
    setLittleEndian(true);
    if (view_) view_->littleEndianChanged();
    rgTypeClick();
}

void RegPanel::FormShow() { refresh_.reset(); }

// ---- map ------------------------------------------------------------------------

bool RegPanel::MapLoaded() {
    if (const auto m = map_.MapLoaded(link_.chipKind())) {
        show(*m);
        return false;
    }
    return true;
}

void RegPanel::btMapFileClick() { loadMap(OpenFileOf(folders::kMap, "Analyze Map file", kMapFilter)); }

void RegPanel::loadMap(const std::optional<std::string>& path) {
    if (!path) {
        afterLoad();
        return;
    }
    MapLoadResult result = LoadMapFile(*path);
    if (result.message) show(*result.message);
    map_.applyLoad(result);
    comboText_.clear();
    if (view_) view_->comboChanged();
    if (result.outcome == MapLoadResult::Outcome::ReadFailed) return;
    // A load that finds nothing looks like one that was not done: say what it read.
    const std::size_t slash = path->find_last_of('/');
    const int count = map_.symbolCount();
    mapSummary_ = std::to_string(count) + (count == 1 ? " symbol" : " symbols") + " read from " +
                  (slash == std::string::npos ? *path : path->substr(slash + 1));
    if (view_) view_->mapLoaded();
    // Said once for the whole load: a missing variable is otherwise a mystery.
    if (const auto note = LongLinesMessage(result)) {
        if (mapNoteListener_)
            mapNoteListener_(note->text);
        else
            show(*note);
    }
    afterLoad();
}

void RegPanel::afterLoad() {
    const link::ChipKind chip = link_.chipKind();
    const RegRow& row = RegRowOf(chip);
    if (row.riscMap) {
        const ShareMemoryRequest r = map_.shareMemoryRequest(chip);
        if (r.message) show(*r.message);
        if (r.send)
            access_.requestShareMemoryBase(r.symbolAddress);
        else
            access_.forgetShareMemoryBase();
        return;
    }
    if (row.symbols8032 && refresh_.checked()) refresh_.reResolveAll();
}

Sent RegPanel::cbVNameChange(const std::string& text) {
    comboText_ = text;
    const VariableSelection s = map_.cbVNameChange(text, link_.chipKind(), typeIndex_);
    if (!s.matched) return Sent::Nothing;
    // The symbol's space is selected as a click on it would select it, but only a
    // change of the selection is a memory-space change (cbRegType stays as chosen on
    // the same space). While "Auto Refresh" is checked that change would run the
    // name-applies check, which the pick has just answered itself.
    if (s.typeIndex >= 0 && s.typeIndex != typeIndex_) {
        typeIndex_ = s.typeIndex;
        if (view_) view_->typeChanged();
        if (!refresh_.checked()) applyTypeChange(RgTypeChange(link_.chipKind(), typeIndex_, largeFonts_));
    }
    addr_ = s.addressText;
    addrEdited_ = false;
    if (view_) view_->addrTextChanged();
    comboText_ = map_.comboText();
    if (view_) view_->comboChanged();
    // Reads only where "Read" could, as the address step: while "Auto Refresh" is
    // checked the rows own the replies, and a read here would take a waiting row's.
    if (s.read && readEnabled()) return btnReadClick();
    dataRed_ = false;
    if (view_) view_->dataTextChanged();
    return Sent::Nothing;
}

// ---- replies --------------------------------------------------------------------

void RegPanel::showData(const std::string& text) {
    data_ = text;
    dataRed_ = true;
    lastShown_ = text;
    if (view_) view_->dataTextChanged();
}

void RegPanel::showBit(bool set) { showData(set ? "1" : "0"); }

void RegPanel::dataColourNormal() {
    dataRed_ = false;
    if (view_) view_->dataTextChanged();
}

void RegPanel::replyMismatch(const std::string& message) {
    lastMismatch_ = message;
    if (refresh_.running() && refresh_.awaitingReply()) {
        refresh_.stopRefresh(message);
        return;
    }
    (void)dialogs().message(message, "Error", mb::Ok | mb::IconError);
}

}  // namespace zep::regmem

// The Register Access window without its widgets: the boxes as values, every
// handler of the form (Read, Write, the address step, the memory-space change, the
// map and the variable selection, the script buttons) and the auto refresh table.
// TfReg shows it; zeptool-cli reg drives it as a user would. No Qt.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "link/link.h"
#include "regmem/mapvars.h"
#include "regmem/refresh.h"
#include "regmem/regaccess.h"
#include "regmem/regform.h"
#include "regmem/registers.h"

namespace zep::regmem {

// What the window shows of the panel. Every call follows a change the panel made
// itself (not the user's own typing or clicking).
class RegPanelView {
public:
    virtual ~RegPanelView() = default;
    virtual void addrTextChanged() {}
    virtual void dataTextChanged() {}  // text or colour
    virtual void typeChanged() {}      // the "Type" list or its selection
    virtual void regTypeChanged() {}   // cbRegType index or visibility
    virtual void littleEndianChanged() {}
    virtual void buttonsChanged() {}  // "Read", "Write"
    virtual void comboChanged() {}    // cbVName items and text
    // A map load ended: how many symbols it read, from which file (mapSummary()).
    virtual void mapLoaded() {}
    // The main window's width, while Register Access is the active tool.
    virtual void mainWidthRequested(int width) { (void)width; }
    // The Log window's "Transparent " box unchecked and its handler run.
    virtual void leaveTransparentMode() {}
    virtual void showScriptWindow() {}
    virtual void showAutoTestWindow() {}
    virtual void showRemoteWindow() {}
};

// What a Read or Write did.
enum class Sent {
    Nothing,  // refused or empty box (a message may have been shown)
    NoReply,  // a write that expects nothing
    Reply,    // a request whose reply is awaited
};

class RegPanel : private AccessView {
public:
    // FormCreate: the access state cleared, no map, no refresh.
    RegPanel(link::Link& link, RegAccess& access);
    ~RegPanel() override;
    RegPanel(const RegPanel&) = delete;
    RegPanel& operator=(const RegPanel&) = delete;

    void setView(RegPanelView* view) { view_ = view; }
    // The family profile's part: the "Type" list shown in the mode; item 0 selected,
    // cbRegType "N" and hidden.
    void applyProfile(std::vector<std::string> typeTexts, bool engineering, bool largeFonts);

    // ---- the boxes, as the user leaves them ----
    const std::string& addrText() const { return addr_; }
    // The user's edit: the box may no longer show the selected variable.
    void setAddrText(std::string text) {
        if (text != addr_) addrEdited_ = true;
        addr_ = std::move(text);
    }
    const std::string& dataText() const { return data_; }
    void setDataText(std::string text) { data_ = std::move(text); }
    bool dataRed() const { return dataRed_; }
    int typeIndex() const { return typeIndex_; }
    void setTypeIndex(int index) { typeIndex_ = index; }
    const std::vector<std::string>& typeTexts() const { return typeTexts_; }
    // The item whose text is exactly text, or -1.
    int typeIndexOf(const std::string& text) const;
    std::string typeText() const;
    int regType() const { return regType_; }  // cbRegType: 0 "N", 1 "F3", 2 "F2"
    void setRegType(int index) { regType_ = index; }
    bool regTypeVisible() const { return regTypeVisible_; }
    bool littleEndian() const { return access_.state().littleEndian; }
    void setLittleEndian(bool on) { access_.state().littleEndian = on; }
    bool readEnabled() const { return readEnabled_ && !refresh_.checked(); }
    bool writeEnabled() const { return writeEnabled_ && !refresh_.checked(); }
    bool engineering() const { return engineering_; }
    bool largeFonts() const { return largeFonts_; }
    link::ChipKind chipKind() const { return link_.chipKind(); }

    // ---- handlers ----
    Sent btnReadClick();
    Sent btnWriteClick();
    Sent udAddrClick(bool up);
    void rgTypeClick();  // after the user picked typeIndex
    void eDataKeyPress() { dataRed_ = true; }
    void btnScriptClick();
    void ATBtnClick();
    void btn_IRClick();
    void FormShow();

    // ---- map (the combo and "Map") ----
    void btMapFileClick();
    // A map load from path (the dialog's answer); nullopt: the dialog was cancelled.
    void loadMap(const std::optional<std::string>& path);
    // Hears the note of a load that left out long lines instead of the message box
    // (zeptool-cli says it on its error stream; the map is loaded all the same).
    void setMapNoteListener(std::function<void(const std::string&)> l) { mapNoteListener_ = std::move(l); }
    Sent cbVNameChange(const std::string& text);
    const std::string& comboText() const { return comboText_; }
    [[nodiscard]] bool FindSymbol(const std::string& name) const { return map_.FindSymbol(name); }
    // MapLoaded: shows its message and gives false when no map is loaded.
    bool MapLoaded();
    const MapVariables& map() const { return map_; }
    // "412 symbols read from zepfw.M51" after the latest load that read the file;
    // empty before.
    const std::string& mapSummary() const { return mapSummary_; }
    // The name-applies flag, and the address box not edited since the selection or
    // the last name-applies check (a new row then gets no name it does not have).
    bool nameApplies() const { return map_.nameApplies() && !addrEdited_; }

    // ---- what the refresh and the command-line tool use ----
    AccessContext context() const;
    AutoRefresh& refresh() { return refresh_; }
    RegAccess& access() { return access_; }
    link::Link& link() { return link_; }
    // The value-level service over the same access: the register script shell and
    // the auto-test interpreter read and write through it, and the command-line
    // tool waits for the panel's replies with its pump.
    Registers& registers() { return registers_; }
    // Step 2 of the common start: the link back in packet mode.
    void leaveTransparentMode();
    // The Read and Write buttons' enabling changed (the refresh box).
    void buttonsChanged();
    // The last value shown in the data box by a reply, and the mismatch report.
    const std::optional<std::string>& lastShown() const { return lastShown_; }
    const std::optional<std::string>& lastMismatch() const { return lastMismatch_; }
    void clearLastShown();

private:
    // AccessView: the replies of single accesses.
    void showData(const std::string& text) override;
    void showBit(bool set) override;
    void dataColourNormal() override;
    void replyMismatch(const std::string& message) override;

    Sent run(const AccessPlan& plan);
    bool commonStart(bool write);
    void applyTypeChange(const TypeChange& change);
    // The Auto Test and Remote Controller windows work on the family's auto-test
    // register type, little-endian: both buttons select it as they open their window.
    void selectAutoTestType();
    void afterLoad();

    link::Link& link_;
    RegAccess& access_;
    RegPanelView* view_ = nullptr;
    MapVariables map_;
    AutoRefresh refresh_;
    Registers registers_;

    std::vector<std::string> typeTexts_;
    bool engineering_ = false;
    bool largeFonts_ = false;
    std::string addr_ = "0";
    std::string data_;
    bool dataRed_ = false;
    int typeIndex_ = 0;
    int regType_ = 0;
    bool regTypeVisible_ = false;
    bool readEnabled_ = true;
    bool writeEnabled_ = true;
    std::string comboText_;
    std::string mapSummary_;
    bool addrEdited_ = false;
    std::optional<std::string> lastShown_;
    std::optional<std::string> lastMismatch_;
    std::function<void(const std::string&)> mapNoteListener_;
};

// The map dialog's filter, "*.Txt , *.M51|*.TXT;*.M51|*.*|*.*" (the dialog seam converts it).
extern const char* const kMapFilter;

}  // namespace zep::regmem

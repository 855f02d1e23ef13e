// The map's side of the Register Access window, without the window: the symbol
// table of the last load, the variable-name combo's recent names, the variable
// selection, the name-applies check, FindSymbol and MapLoaded. The window (and
// zeptool-cli reg) turns what these return into control changes, messages and the
// Read operation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/family.h"
#include "regmem/mapfile.h"

namespace zep::regmem {

// The line between the recent names and the symbol names of the combo.
inline constexpr const char* kRecentSeparator = "------------------------";
constexpr int kMaxRecentNames = 4;

// The address of a symbol as the variable selection writes it into the address box
// (and a refresh row's re-resolution into its Addr cell): 8032 symbols (ZP6630 and
// ZP6640) 4 hexadecimal digits, then "." and the bit number for a bit; the others 8 digits.
[[nodiscard]] std::string SymbolAddressText(link::ChipKind chipKind, const STRUCTREG& reg);

// What picking a variable asks of the window.
struct VariableSelection {
    bool matched = false;     // the text is exactly a symbol's name
    int symbol = -1;          // its index in the table
    std::string addressText;  // for the address box
    int typeIndex = -1;       // the "Type" item to select; -1 keeps the selection
    bool read = false;        // the Read operation runs now; else the data font turns window-text
};

// The shared-memory base request after a ZP6610 load. Without a "_pbShareMem" in
// the map nothing is sent, and the caller forgets the base it knew
// (shareMemoryBaseKnown false) rather than keep one from an older map.
struct ShareMemoryRequest {
    std::optional<MapMessage> message;  // the map-loaded check's, when no map is loaded
    bool send = false;                  // send a read of space code 1 at symbolAddress
    std::uint32_t symbolAddress = 0;    // shareMemorySymbolAddress
};

class MapVariables {
public:
    // Takes the table of a load: the old table, the recent names and the combo's
    // text and items go. The selected symbol is looked up by name in the new table
    // (-1 when it is gone); nameApplies stays only while the new map gives that
    // name the same record.
    void applyLoad(MapLoadResult& result);

    // Variable selection (cbVNameChange): chipKind, and the "Type" item selected
    // before the change.
    [[nodiscard]] VariableSelection cbVNameChange(std::string_view text, link::ChipKind chipKind,
                                                  int typeIndex);
    // CheckNameApplies: run when the memory space changes while "Auto Refresh" is on.
    void CheckNameApplies(link::ChipKind chipKind, int typeIndex, std::string_view addressText);

    [[nodiscard]] bool FindSymbol(std::string_view name) const { return table_.contains(name); }
    // MapLoaded: nullopt when a map is loaded, else the message to show (the caller
    // then gives up).
    [[nodiscard]] std::optional<MapMessage> MapLoaded(link::ChipKind chipKind) const;
    // After a load (whatever its outcome) and a cancelled dialog, with a RISC map (ZP6610).
    [[nodiscard]] ShareMemoryRequest shareMemoryRequest(link::ChipKind chipKind) const;

    const SymbolTable& table() const { return table_; }
    int symbolCount() const { return static_cast<int>(table_.size()); }
    int recentCount() const { return static_cast<int>(recent_.size()); }
    const std::vector<std::string>& recentNames() const { return recent_; }
    int selectedSymbol() const { return selectedSymbol_; }
    bool nameApplies() const { return nameApplies_; }
    // The combo's text after a selection (the top recent name) or a load ("").
    const std::string& comboText() const { return comboText_; }

    // The combo's item list: the recent names, the separator when there is one,
    // then every symbol name. headItems() is the part before the symbol names.
    [[nodiscard]] std::vector<std::string> headItems() const;
    [[nodiscard]] std::vector<std::string> items() const;
    // The combo index of symbol i.
    [[nodiscard]] int itemIndexOfSymbol(int i) const;

private:
    void noteRecent(const std::string& name);

    SymbolTable table_;
    std::vector<std::string> recent_;
    std::string comboText_;
    int selectedSymbol_ = -1;
    bool nameApplies_ = false;
};

}  // namespace zep::regmem

#include "regmem/mapvars.h"

#include <algorithm>
#include <cstdio>

#include "common/zepbase.h"
#include "platform/dialogs.h"
#include "regmem/regrows.h"

namespace zep::regmem {

std::string SymbolAddressText(link::ChipKind chipKind, const STRUCTREG& reg) {
    char text[16];
    if (!RegRowOf(chipKind).symbols8032) {
        std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(reg.address));
        return text;
    }
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(reg.address));
    std::string s = text;
    if (reg.isBit) s += "." + std::to_string(reg.bitNumber);
    return s;
}

void MapVariables::applyLoad(MapLoadResult& result) {
    // The selection is kept by name: an index into the old table would name
    // another symbol (or none) in the new one. It still applies only where the
    // new map puts the variable where the old one did.
    std::optional<std::string> name;
    STRUCTREG old;
    if (selectedSymbol_ >= 0) {
        name = table_.name(static_cast<std::size_t>(selectedSymbol_));
        old = table_.reg(static_cast<std::size_t>(selectedSymbol_));
    }
    table_ = std::move(result.table);
    result.table.clear();
    recent_.clear();
    comboText_.clear();
    selectedSymbol_ = name ? table_.find(*name) : -1;
    if (selectedSymbol_ < 0 || !(table_.reg(static_cast<std::size_t>(selectedSymbol_)) == old))
        nameApplies_ = false;
}

VariableSelection MapVariables::cbVNameChange(std::string_view text, link::ChipKind chipKind, int typeIndex) {
    VariableSelection s;
    selectedSymbol_ = -1;
    nameApplies_ = false;
    const int i = table_.find(text);
    if (i < 0) return s;
    nameApplies_ = true;
    selectedSymbol_ = i;
    s.matched = true;
    s.symbol = i;

    const STRUCTREG& r = table_.reg(static_cast<std::size_t>(i));
    const RegRow& row = RegRowOf(chipKind);
    int selected = typeIndex;
    if (row.symbols8032 && r.space != kNoSpace) selected = s.typeIndex = r.space;
    s.addressText = SymbolAddressText(chipKind, r);
    s.read = row.pickReads(selected);
    noteRecent(table_.name(static_cast<std::size_t>(i)));
    return s;
}

void MapVariables::noteRecent(const std::string& name) {
    const auto at = std::find(recent_.begin(), recent_.end(), name);
    if (at != recent_.end()) {
        std::rotate(recent_.begin(), at, at + 1);
    } else {
        recent_.insert(recent_.begin(), name);
        if (recent_.size() > kMaxRecentNames) recent_.pop_back();
    }
    comboText_ = recent_.front();
}

void MapVariables::CheckNameApplies(link::ChipKind chipKind, int typeIndex, std::string_view addressText) {
    const RegRow& row = RegRowOf(chipKind);
    if (table_.empty() || selectedSymbol_ < 0 || !row.nameCheck) return;
    const STRUCTREG& r = table_.reg(static_cast<std::size_t>(selectedSymbol_));
    if (row.riscMap) {
        nameApplies_ = ParseHexText(addressText) == r.address;
        return;
    }
    if (typeIndex != r.space) {
        nameApplies_ = r.space == kNoSpace;
        return;
    }
    const std::size_t dot = addressText.find('.');
    if (typeIndex == 1 && dot != std::string_view::npos) {
        const std::string_view after = addressText.substr(dot + 1);
        const int bit = !after.empty() && after[0] >= '0' && after[0] <= '9' ? after[0] - '0' : -1;
        nameApplies_ = r.isBit && ParseHexText(addressText.substr(0, dot)) == r.address && bit == r.bitNumber;
        return;
    }
    nameApplies_ = !r.isBit && ParseHexText(addressText) == r.address;
}

std::optional<MapMessage> MapVariables::MapLoaded(link::ChipKind chipKind) const {
    if (!table_.empty()) return std::nullopt;
    if (RegRowOf(chipKind).riscMap) return MapMessage{"Please open map.txt firstly !", "", mb::Ok};
    return MapMessage{"Please open .M51 file first!", "", mb::Ok};
}

ShareMemoryRequest MapVariables::shareMemoryRequest(link::ChipKind chipKind) const {
    ShareMemoryRequest r;
    if (!RegRowOf(chipKind).riscMap) return r;
    r.message = MapLoaded(chipKind);
    // Without the variable there is no base to read: reading address 0 instead would
    // take whatever lies there as the shared memory's start, and the dotted
    // addresses would then reach the wrong memory without a word. The caller
    // forgets the base it knew, so they are refused until a map has it.
    const int i = table_.find("_pbShareMem");
    if (i < 0) return r;
    r.send = true;
    r.symbolAddress = table_.reg(static_cast<std::size_t>(i)).address;
    return r;
}

std::vector<std::string> MapVariables::headItems() const {
    std::vector<std::string> head = recent_;
    if (!head.empty()) head.emplace_back(kRecentSeparator);
    return head;
}

std::vector<std::string> MapVariables::items() const {
    std::vector<std::string> all = headItems();
    all.insert(all.end(), table_.names().begin(), table_.names().end());
    return all;
}

int MapVariables::itemIndexOfSymbol(int i) const {
    return recent_.empty() ? i : i + static_cast<int>(recent_.size()) + 1;
}

}  // namespace zep::regmem

// Arbitrary bytes as IR.cfg: the entries read and the buttons laid out for them
// keep the file's limits (255 entries, fields of at most 254 characters, each
// button inside its group's rows), and every button name leads back to its entry.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "automation/ircfg.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto keys = zep::at::ParseIrCfg(text);
    if (keys.size() > 255) __builtin_trap();
    for (const zep::at::RemoteKey& k : keys) {
        for (const std::string* f : {&k.keyValue, &k.macroName, &k.description, &k.caption})
            if (f->empty() || f->size() > 254 || f->front() == ' ' || f->find(',') != std::string::npos)
                __builtin_trap();
        if (k.keyValue.find("//") != std::string::npos) __builtin_trap();
        (void)zep::at::RemoteButtonHint(k);
        (void)zep::at::RemoteKeyData(k);
    }
    const auto places = zep::at::LayoutRemoteButtons(static_cast<int>(keys.size()));
    if (places.size() != keys.size()) __builtin_trap();
    for (std::size_t i = 0; i < places.size(); ++i) {
        const zep::at::ButtonPlace& p = places[i];
        // A button that continues a row ends before the panel's right edge.
        if (p.left < 16 || p.top < 16 || (p.left != 16 && p.left + p.width >= 830)) __builtin_trap();
        if (zep::at::RemoteButtonIndex(zep::at::RemoteButtonName(static_cast<int>(i))) != static_cast<int>(i))
            __builtin_trap();
    }
    return 0;
}

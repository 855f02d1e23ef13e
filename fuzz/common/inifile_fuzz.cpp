// Any text parses, reads back and writes back without crashing, and writing the
// content out and parsing it again gives the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/inifile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    zep::IniFile ini;
    ini.parse(text);
    (void)ini.readInt("General", "platform", 0);
    (void)ini.readString("General", "DelayLen", "");
    for (const auto& [key, value] : ini.sectionKeys("Ports")) (void)ini.readString("Ports", key, value);

    const std::string once = ini.text();
    zep::IniFile again;
    again.parse(once);
    if (again.text() != once) std::abort();

    // A write through a key taken from the input must keep the file readable.
    const std::string key = text.substr(0, text.find('='));
    ini.writeString("General", key, text);
    ini.writeInt("Fuzz", "value", static_cast<int>(size));
    zep::IniFile written;
    written.parse(ini.text());
    if (written.readInt("Fuzz", "value", -1) != static_cast<int>(size)) std::abort();
    return 0;
}

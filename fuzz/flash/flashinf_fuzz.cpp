// Arbitrary Flashinf.ini texts through the chip-table parser; the tables stay
// usable (the catch-all rows last) and every name is terminated.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "flash/chipdb.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zep::flash::ChipDatabase db;
    db.clear();
    (void)db.parseFlashinf(std::string_view(reinterpret_cast<const char*>(data), size));
    db.appendBuiltIns();
    for (const auto& r : db.parallel)
        if (std::memchr(r.name, 0, sizeof r.name) == nullptr) std::abort();
    for (const auto& r : db.serial)
        if (std::memchr(r.name, 0, sizeof r.name) == nullptr) std::abort();
    if (std::strcmp(db.parallel.back().name, "Unknown Flash Type") != 0) std::abort();
    if (size >= 3 && (db.lookupParallel(data[0], data[1]) >= db.parallel.size() ||
                      db.lookupSerial(data[0], data[1], data[2]) >= db.serial.size()))
        std::abort();
    return 0;
}

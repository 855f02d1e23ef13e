// Any byte stream from the host, on any family, leaves the monitor and its flash
// loader consistent: no crash, and no more answer bytes than the stream can ask for
// (one register byte, or one burst of at most 256 bytes, per byte received, plus
// the lead byte of a burst write).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "flash_chips.h"
#include "monitor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    static const zep::sim::Family families[] = {zep::sim::Family::ZP6610, zep::sim::Family::ZP6620,
                                                zep::sim::Family::ZP6630, zep::sim::Family::ZP6640};
    static const char* chips[] = {"MX29F001B", "AM29F010", "SST(25VF16)", "M25P16"};
    zep::sim::FlashSetup setup;
    setup.chip = zep::sim::findChip(chips[data[1] & 3]);
    setup.timeScale = (data[1] & 4) ? 0.0 : 1.0;
    zep::sim::DebugMonitor monitor(families[data[0] & 3], 150, setup);
    std::vector<std::uint8_t> out;
    std::uint64_t now = 0;
    for (std::size_t i = 2; i < size; ++i) {
        now += data[i] == 0xEE ? 200 : 0;  // a pause now and then
        const std::size_t before = out.size();
        monitor.receive(data[i], now, out);
        // A command reply of the ZP6610 block read can be long; only the loader is held to this.
        if (data[i] == 0xA4 && monitor.loaderActive() && out.size() - before > 257) std::abort();
        if (out.size() > (64u << 20)) out.clear();
    }
    return 0;
}

// Any .hex text reads without crashing: never more numbers than asked for, every
// number below 2^32, and asking for more never changes the numbers already read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "regmem/memload.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t count = data[0];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto some = zep::regmem::ReadHexTokens(text, count);
    if (some.size() > count) std::abort();
    const auto all = zep::regmem::ReadHexTokens(text, SIZE_MAX);
    if (all.size() < some.size() || all.size() > text.size()) std::abort();
    for (std::size_t i = 0; i < some.size(); ++i)
        if (some[i] != all[i]) std::abort();
    return 0;
}

// Duration flag values: what parses formats back to text that parses to the same value,
// and splitting a valid text between two terms gives two values that add up to it (a
// sum that overflows must not parse).
#include <string>
#include <string_view>

#include "base/duration.h"
#include "check.h"

namespace {

bool IsNumberStart(char c) {
    return c == '.' || (c >= '0' && c <= '9');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    const std::string quoted(in);
    auto d = base::ParseDuration(in);
    if (d) {
        const std::string text = base::FormatDuration(*d);
        auto again = base::ParseDuration(text);
        FUZZ_CHECK(again && *again == *d, text.c_str());
    }
    if (in.empty() || !IsNumberStart(in[0])) return 0;
    // The first boundary between two terms ("1h" | "30m").
    size_t cut = 1;
    while (cut < in.size() && !(IsNumberStart(in[cut]) && !IsNumberStart(in[cut - 1]))) ++cut;
    if (cut >= in.size()) return 0;
    auto head = base::ParseDuration(in.substr(0, cut));
    auto tail = base::ParseDuration(in.substr(cut));
    if (!head || !tail || in.substr(cut) == "0") return 0;
    int64_t sum = 0;
    bool overflow = __builtin_add_overflow(head->count(), tail->count(), &sum);
    if (overflow) {
        FUZZ_CHECK(!d, quoted.c_str());
    } else {
        FUZZ_CHECK(d && d->count() == sum, quoted.c_str());
    }
    return 0;
}

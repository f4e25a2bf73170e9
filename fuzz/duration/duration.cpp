// Duration flag values: what parses formats back to text that parses to the same value,
// and a text split between two terms is valid exactly when both halves are and their
// sum is in range, which is then its value.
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
    if (in.substr(cut) == "0") return 0;  // a lone "0" is valid, "1s0" is not
    auto head = base::ParseDuration(in.substr(0, cut));
    auto tail = base::ParseDuration(in.substr(cut));
    int64_t sum = 0;
    bool adds_up = head && tail && !__builtin_add_overflow(head->count(), tail->count(), &sum);
    // Each term of a valid sum is valid, and valid terms with a sum in range make one.
    FUZZ_CHECK(adds_up == d.has_value(), quoted.c_str());
    if (adds_up) FUZZ_CHECK(d->count() == sum, quoted.c_str());
    return 0;
}

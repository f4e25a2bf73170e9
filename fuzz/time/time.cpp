// RFC 3339 timestamps of records and HTTP dates: what parses writes back to text that
// parses to the same instant, and converts to a clock time point without overflow.
#include <string>
#include <string_view>

#include "base/time.h"
#include "check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    if (auto t = base::ParseRFC3339(in)) {
        const std::string text = base::FormatRFC3339(*t);
        auto again = base::ParseRFC3339(text);
        FUZZ_CHECK(again && *again == *t && again->offset_seconds == t->offset_seconds,
                   text.c_str());
        FUZZ_CHECK(base::FormatRFC3339(*again) == text, text.c_str());
        auto tp = t->TimePoint();
        FUZZ_CHECK(base::Time::FromTimePoint(tp).TimePoint() == tp, text.c_str());
    }
    if (auto t = base::ParseHTTPDate(in)) {
        const std::string text = base::FormatRFC3339(*t);
        auto again = base::ParseRFC3339(text);
        FUZZ_CHECK(again && *again == *t, text.c_str());
        (void)t->TimePoint();
    }
    return 0;
}

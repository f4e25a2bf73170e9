#pragma once
// Timestamps of JSON records (the API's, the update cache): an instant with the UTC offset
// it was written with, read from and written as RFC 3339 text. Covers years 0000 to 9999,
// so the zero time (0001-01-01T00:00:00Z, what an absent timestamp reads as) is
// representable.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace base {

struct Time {
    // Seconds since 1970-01-01T00:00:00Z (negative before it) and the fraction in
    // nanoseconds (0 to 999999999).
    int64_t unix_seconds = kZeroUnix;
    int32_t nanos = 0;
    // Offset east of UTC, in seconds, that the time was written with.
    int32_t offset_seconds = 0;

    static constexpr int64_t kZeroUnix = -62135596800;  // 0001-01-01T00:00:00Z

    bool IsZero() const { return unix_seconds == kZeroUnix && nanos == 0; }
    // The instant; times before 1678 or after 2261 (including zero) saturate to the
    // earliest or latest that 64 bits of nanoseconds hold, rounded down to the clock's unit.
    std::chrono::system_clock::time_point TimePoint() const;
    static Time FromTimePoint(std::chrono::system_clock::time_point tp, int32_t offset_seconds = 0);

    // Same instant (the offset is ignored).
    friend bool operator==(const Time& a, const Time& b) {
        return a.unix_seconds == b.unix_seconds && a.nanos == b.nanos;
    }
    friend auto operator<=>(const Time& a, const Time& b) {
        if (auto c = a.unix_seconds <=> b.unix_seconds; c != 0) return c;
        return a.nanos <=> b.nanos;
    }
};

// Parses "2006-01-02T15:04:05Z", with an optional fraction of a second and "Z" or a
// "+hh:mm"/"-hh:mm" offset, which is kept.
base::Result<Time> ParseRFC3339(std::string_view s);

// Writes the time in its own offset ("Z" for offset 0). With with_fraction, a non-zero
// fraction is written with trailing zeros dropped (Go's RFC3339Nano); without it the
// time is cut to the whole second.
std::string FormatRFC3339(const Time& t, bool with_fraction = true);

// Parses an HTTP date in any of the three forms HTTP/1.1 allows: IMF-fixdate
// ("Sun, 06 Nov 1994 08:49:37 GMT"), the obsolete RFC 850 form
// ("Sunday, 06-Nov-94 08:49:37 GMT") and asctime ("Sun Nov  6 08:49:37 1994").
base::Result<Time> ParseHTTPDate(std::string_view s);

}  // namespace base

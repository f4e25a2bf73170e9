#pragma once
// Durations in the text form of Go's time package: "1h30m", "1.5s", "300ms", "2µs".
// The command line accepts them in flags, and help screens show defaults this way.

#include <chrono>
#include <string>
#include <string_view>

#include "base/error.h"

namespace base {

using Duration = std::chrono::nanoseconds;  // the same alias as in base/context.h

// Go's time.ParseDuration: an optional sign, then one or more decimal numbers (fractions
// allowed) each followed by a unit (ns, us, µs, μs, ms, s, m, h); "0" alone is zero.
// Errors carry Go's texts, e.g. `time: missing unit in duration "5"`.
Result<Duration> ParseDuration(std::string_view s);

// Go's Duration.String(): "1h30m0s", "1.5s", "300ms", "2µs", "0s", "-5m0s".
std::string FormatDuration(Duration d);

}  // namespace base

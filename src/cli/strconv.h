#pragma once
// Go's strconv parsing and quoting as far as the command line needs it: flag values
// parse and fail with Go's texts, and error messages quote the way Go's fmt does.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace cli {

// strconv.ParseInt(s, 0, 64): optional sign, then 0x/0o/0b prefixes or a leading 0 for
// octal, "_" between digits. Errors: `strconv.ParseInt: parsing "abc": invalid syntax`
// and `... value out of range`.
base::Result<int64_t> ParseInt(std::string_view s);

// strconv.ParseBool: 1 t T TRUE true True / 0 f F FALSE false False.
base::Result<bool> ParseBool(std::string_view s);

// fmt's %q of a single byte or rune: 'x', '\'', '\x01', '\u0085'.
std::string QuoteRune(char32_t r);

// fmt's %#q of a []string: [`a` `b`], falling back to "..." for words that cannot be
// back-quoted.
std::string BackquoteList(const std::vector<std::string>& words);

}  // namespace cli

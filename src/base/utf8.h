#pragma once
// UTF-8 helpers with Go's conventions: an invalid byte decodes as U+FFFD of length 1.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace base {

inline constexpr char32_t kRuneError = 0xFFFD;

// Decodes the first code point of s strictly (no overlong forms, no surrogates, nothing
// above U+10FFFF). Returns {U+FFFD, 1} for an invalid byte and {U+FFFD, 0} for empty input.
std::pair<char32_t, size_t> DecodeRune(std::string_view s);

// Appends the UTF-8 encoding of cp (invalid code points as U+FFFD).
void AppendRune(std::string& out, char32_t cp);

// Number of code points; each invalid byte counts as one.
size_t RuneCount(std::string_view s);

// Go's unicode.IsPrint approximation used for %q: printable when it is a graphic
// character or the ASCII space.
bool IsPrint(char32_t cp);

// Lower-cases ASCII letters only.
std::string AsciiLower(std::string_view s);

// Unicode simple lower-casing, enough for case-insensitive name matching.
std::string ToLower(std::string_view s);

// Go's strings.EqualFold: equality under Unicode simple case folding.
bool EqualFold(std::string_view a, std::string_view b);

// Trims Unicode white space at both ends (Go's strings.TrimSpace).
std::string_view TrimSpace(std::string_view s);

}  // namespace base

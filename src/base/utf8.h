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

// Decodes the last code point of s, with the same results as DecodeRune.
std::pair<char32_t, size_t> DecodeLastRune(std::string_view s);

// Appends the UTF-8 encoding of cp (invalid code points as U+FFFD).
void AppendRune(std::string& out, char32_t cp);

// Number of code points; each invalid byte counts as one.
size_t RuneCount(std::string_view s);

// Lower-cases ASCII letters only.
std::string AsciiLower(std::string_view s);

// Simple lower-case mapping of every code point (Go's strings.ToLower); invalid bytes
// are kept as they are.
std::string ToLower(std::string_view s);

// Go's strings.EqualFold: equality under Unicode simple case folding, code point by code
// point (an invalid byte reads as U+FFFD).
bool EqualFold(std::string_view a, std::string_view b);

// Trims Unicode white space at both ends (Go's strings.TrimSpace); an invalid byte is
// not white space.
std::string_view TrimSpace(std::string_view s);

// Trims Unicode white space at the end only (strings.TrimRightFunc with unicode.IsSpace).
std::string_view TrimRightSpace(std::string_view s);

}  // namespace base

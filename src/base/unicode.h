#pragma once
// Character properties from the Unicode Character Database, with Go's unicode package
// as the model: every case-insensitive comparison, lower-casing, white-space trim and
// %q escape goes through these, so they all agree on one Unicode version.

namespace base {

// The White_Space property (Go's unicode.IsSpace).
bool IsSpace(char32_t r);

// Letters, marks, numbers, punctuation, symbols and the ASCII space (Go's
// strconv.IsPrint); everything else is escaped by %q.
bool IsPrint(char32_t r);

// Simple case folding: two code points are equal ignoring case when they fold to the
// same one (the same orbit as Go's unicode.SimpleFold).
char32_t FoldCase(char32_t r);

// Simple lower-case mapping (Go's unicode.ToLower).
char32_t LowerCase(char32_t r);

}  // namespace base

#pragma once
// Tables generated from the Unicode Character Database by scripts/gen-unicode-tables.py
// (unicode_tables.cpp). Use them through base/unicode.h.

#include <cstdint>
#include <span>

namespace base::unicode_tables {

// Code points lo..hi, inclusive.
struct RuneRange {
    char32_t lo;
    char32_t hi;
};

// Every stride-th code point from lo to hi maps to itself plus delta.
struct RuneRun {
    char32_t lo;
    char32_t hi;
    int32_t delta;
    uint32_t stride;
};

// Sorted by lo, not overlapping.
extern const std::span<const RuneRange> WhiteSpace;
extern const std::span<const RuneRange> Print;
extern const std::span<const RuneRun> CaseFold;
extern const std::span<const RuneRun> LowerCase;

}  // namespace base::unicode_tables

/*
 * Looks up code points by binary search in sorted tables. InRanges answers yes or no, while Map
 * returns a changed code point, or the same one when no run covers it.
 */
#include "base/unicode.h"

#include <algorithm>
#include <span>

#include "base/unicode_tables.h"

namespace base {
namespace {

using unicode_tables::RuneRange;
using unicode_tables::RuneRun;

bool InRanges(std::span<const RuneRange> table, char32_t r) {
    // Finds the first entry starting after r; as entries are sorted and do not overlap, only the
    // one before it can contain r.
    auto it = std::upper_bound(table.begin(), table.end(), r,
                               [](char32_t v, const RuneRange& e) { return v < e.lo; });
    return it != table.begin() && r <= std::prev(it)->hi;
}

char32_t Map(std::span<const RuneRun> table, char32_t r) {
    auto it = std::upper_bound(table.begin(), table.end(), r,
                               [](char32_t v, const RuneRun& e) { return v < e.lo; });
    if (it == table.begin()) return r;
    const RuneRun& run = *std::prev(it);
    // In a run from 0x100 with stride 2, 0x102 is mapped but 0x101 is returned unchanged.
    if (r > run.hi || (r - run.lo) % run.stride != 0) return r;
    return static_cast<char32_t>(static_cast<int32_t>(r) + run.delta);
}

}  // namespace

bool IsSpace(char32_t r) {
    return InRanges(unicode_tables::WhiteSpace, r);
}

bool IsPrint(char32_t r) {
    return InRanges(unicode_tables::Print, r);
}

char32_t FoldCase(char32_t r) {
    return Map(unicode_tables::CaseFold, r);
}

char32_t LowerCase(char32_t r) {
    return Map(unicode_tables::LowerCase, r);
}

}  // namespace base

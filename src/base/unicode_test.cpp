/*
 * Rebuilds the expected properties from the database's text files and compares them with the
 * lookup functions for every code point. Fields splits a file into rows, Hex reads the code points
 * in them, and the test fills one array or map for each property before the final loop. On a
 * machine without the database the test is skipped, not failed.
 */
#include "base/unicode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace base {
namespace {

// The database the tables were generated from, when installed (Debian's unicode-data).
const std::filesystem::path kUcd = "/usr/share/unicode";

// The ';'-separated fields of each data line, comments and blanks removed.
std::vector<std::vector<std::string>> Fields(const std::string& name) {
    std::vector<std::vector<std::string>> out;
    std::ifstream f(kUcd / name);
    for (std::string line; std::getline(f, line);) {
        line = line.substr(0, line.find('#'));
        if (line.find(';') == std::string::npos) continue;
        std::vector<std::string> row;
        std::istringstream ls(line);
        // getline yields no cell for an empty field at the very end of a line. Rows of
        // UnicodeData.txt still reach index 13, because a separator follows that field.
        for (std::string cell; std::getline(ls, cell, ';');) {
            const auto b = cell.find_first_not_of(' ');
            const auto e = cell.find_last_not_of(' ');
            row.push_back(b == std::string::npos ? "" : cell.substr(b, e - b + 1));
        }
        out.push_back(std::move(row));
    }
    return out;
}

char32_t Hex(const std::string& s) {
    // std::stoul throws on an empty string, so optional fields must be checked before they get
    // here.
    return static_cast<char32_t>(std::stoul(s, nullptr, 16));
}

// Every code point against the database files: catches a table that was generated or
// packed wrongly, or a lookup that misses the edges of its runs.
TEST(UnicodeTest, TablesMatchTheDatabase) {
    if (!std::filesystem::exists(kUcd / "UnicodeData.txt")) {
        GTEST_SKIP() << "no Unicode Character Database in " << kUcd;
    }
    std::vector<bool> space(0x110000);
    for (const auto& f : Fields("PropList.txt")) {
        if (f[1] != "White_Space") continue;
        // An entry is either a single code point or a range such as "0009..000D".
        const auto dots = f[0].find("..");
        const char32_t lo = Hex(f[0].substr(0, dots));
        const char32_t hi = dots == std::string::npos ? lo : Hex(f[0].substr(dots + 2));
        for (char32_t r = lo; r <= hi; ++r) space[r] = true;
    }
    std::map<char32_t, char32_t> fold;
    for (const auto& f : Fields("CaseFolding.txt")) {
        // C and S are the one-to-one foldings; the full ones map to several code points and cannot
        // be held in a char32_t.
        if (f[1] == "C" || f[1] == "S") fold[Hex(f[0])] = Hex(f[2]);
    }
    std::vector<bool> print(0x110000);
    // The space belongs to a separator category, which the letters tested below leave out, so it
    // is set by hand.
    print[' '] = true;
    std::map<char32_t, char32_t> lower;
    char32_t first = 0;
    for (const auto& f : Fields("UnicodeData.txt")) {
        const char32_t r = Hex(f[0]);
        const bool graphic = std::string("LMNPS").find(f[2][0]) != std::string::npos;
        // Large blocks are listed as just two rows, First and Last. The first is remembered, and
        // the Last row then fills everything between them.
        if (f[1].ends_with(", First>")) {
            first = r;
            continue;
        }
        for (char32_t c = f[1].ends_with(", Last>") ? first : r; c <= r; ++c) {
            print[c] = print[c] || graphic;
        }
        if (!f[13].empty()) lower[r] = Hex(f[13]);
    }
    // Only UnicodeData.txt was looked for above; a CaseFolding.txt that cannot be opened gives no
    // rows and stops the test here.
    ASSERT_GT(fold.size(), 1000u);
    ASSERT_GT(std::count(print.begin(), print.end(), true), 100000);

    int mismatches = 0;
    // Stops after ten mismatches, so that one wrong table does not flood the report.
    for (char32_t r = 0; r <= 0x10FFFF && mismatches < 10; ++r) {
        const auto f = fold.find(r);
        const auto l = lower.find(r);
        const bool ok = IsSpace(r) == space[r] && IsPrint(r) == print[r] &&
                        FoldCase(r) == (f == fold.end() ? r : f->second) &&
                        LowerCase(r) == (l == lower.end() ? r : l->second);
        if (!ok) {
            ++mismatches;
            ADD_FAILURE() << "U+" << std::hex << static_cast<uint32_t>(r);
        }
    }
}

}  // namespace
}  // namespace base

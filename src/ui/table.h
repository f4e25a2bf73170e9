#pragma once
// Bordered text tables for people, and shortening of long texts. Widths count Unicode
// code points (not bytes, not screen columns).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "sys/sys.h"

namespace ui {

//   +------+------+
//   | UUID | NAME |
//   +------+------+
//   | b1c2 | -    |
//   +------+------+
class Table {
  public:
    explicit Table(sys::OutStream& w) : w_(&w) {}

    // Replaces the header texts; the number of headers is the number of columns.
    void Header(std::vector<std::string> headers);
    // Appends a row; cells are escaped with Sanitize (they hold outside text), empty
    // cells print as "-".
    void AddRow(std::vector<std::string> cells);
    // Renders the whole table, in one write unless it is longer than a BlockWriter block;
    // the table is kept, so it can be flushed again.
    // Without headers the first row sets the column count; with neither nothing is written.
    base::Error Flush() const;

  private:
    sys::OutStream* w_;
    std::vector<std::string> headers_;
    std::vector<std::vector<std::string>> rows_;
};

inline Table NewTable(sys::OutStream& w) {
    return Table(w);
}

// Number of code points; an invalid UTF-8 byte counts as one.
size_t runeWidth(std::string_view s);

// "+" then, per column, width + 2 dashes and "+". No line end.
std::string buildBorder(const std::vector<size_t>& widths);

// "|" then, per column, " cell<padding> |"; missing cells are blank, extra cells ignored.
// No line end.
std::string renderRow(const std::vector<std::string>& cells, const std::vector<size_t>& widths);

// For display: s escaped with Sanitize, then unchanged when it has at most n code
// points; otherwise its first n-1 code points (re-encoded, so invalid bytes become
// U+FFFD) and "…". Empty for n < 1.
std::string Truncate(std::string_view s, int n);

}  // namespace ui

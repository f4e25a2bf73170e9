/*
 * Collects headers and rows, then lays them out as a bordered table in two passes. AddRow escapes
 * the cells on entry, so that Flush can measure and print the same text. Flush first finds the
 * widest cell of each column, then sends the lines built by buildBorder and renderRow through a
 * BlockWriter. Truncate is independent of the table but counts width the same way.
 */
#include "ui/table.h"

#include <algorithm>

#include "base/sanitize.h"
#include "base/utf8.h"
#include "ui/output.h"

namespace ui {

void Table::Header(std::vector<std::string> headers) {
    headers_ = std::move(headers);
}

void Table::AddRow(std::vector<std::string> cells) {
    for (auto& c : cells) {
        // Cells hold outside text; widths are measured on what is shown.
        c = base::Sanitize(c);
        // The dash marks a cell that was given but empty; a cell missing from a short row is left
        // blank by renderRow.
        if (c.empty()) c.push_back('-');
    }
    rows_.push_back(std::move(cells));
}

base::Error Table::Flush() const {
    size_t cols = headers_.size();
    // If this first row has no cells, nothing is printed, even when later rows have some.
    if (cols == 0 && !rows_.empty()) cols = rows_.front().size();
    if (cols == 0) return {};

    std::vector<size_t> widths(cols, 0);
    auto widen = [&](const std::vector<std::string>& cells) {
        // Cells beyond the last column are not printed, so they must not widen anything either.
        for (size_t i = 0; i < cols && i < cells.size(); ++i) {
            widths[i] = std::max(widths[i], runeWidth(cells[i]));
        }
    };
    widen(headers_);
    for (const auto& r : rows_) widen(r);

    const std::string border = buildBorder(widths);
    // A long table is written in blocks (every row is as wide as the widest).
    BlockWriter out(*w_);
    auto line = [&out](std::string_view text) {
        out.Append(text);
        out.Append('\n');
    };
    line(border);
    if (!headers_.empty()) {
        line(renderRow(headers_, widths));
        line(border);
    }
    for (const auto& r : rows_) {
        // After a failed write, rendering more rows would be wasted work; Finish reports the
        // error.
        if (out.Failed()) break;
        line(renderRow(r, widths));
    }
    line(border);
    return out.Finish();
}

size_t runeWidth(std::string_view s) {
    return base::RuneCount(s);
}

std::string buildBorder(const std::vector<size_t>& widths) {
    std::string out = "+";
    for (size_t w : widths) {
        // The 2 covers the space on each side of a cell: width 3 gives 5 dashes.
        out.append(w + 2, '-');
        out += '+';
    }
    return out;
}

std::string renderRow(const std::vector<std::string>& cells, const std::vector<size_t>& widths) {
    std::string out = "|";
    for (size_t i = 0; i < widths.size(); ++i) {
        std::string_view cell = i < cells.size() ? std::string_view(cells[i]) : std::string_view();
        size_t w = runeWidth(cell);
        out += ' ';
        out += cell;
        // The sizes are unsigned, so subtracting without this test would wrap for a cell wider
        // than its column.
        if (widths[i] > w) out.append(widths[i] - w, ' ');
        out += " |";
    }
    return out;
}

std::string Truncate(std::string_view raw, int n) {
    // Escaped first, so that the cut counts what is shown (Sanitize is idempotent, so
    // text escaped already stays as it is).
    const std::string escaped = base::Sanitize(raw);
    std::string_view s = escaped;
    // A negative n is raised to 0 before the cast, which would otherwise turn it into a huge
    // limit.
    if (runeWidth(s) <= static_cast<size_t>(std::max(n, 0))) return escaped;
    if (n < 1) return "";
    std::string out;
    size_t i = 0;
    // One place is kept for the ellipsis: "abcdef" with n = 4 gives "abc…". The text is longer
    // than n here, so the loop cannot run past its end.
    for (int kept = 0; kept < n - 1; ++kept) {
        auto [cp, len] = base::DecodeRune(s.substr(i));
        base::AppendRune(out, cp);
        i += len;
    }
    out += "\u2026";
    return out;
}

}  // namespace ui

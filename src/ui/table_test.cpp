/*
 * Compares whole rendered tables, byte for byte, with expected text, using an in-memory stream
 * that also counts writes and can be made to fail. Render does the usual sequence of headers, rows
 * and one Flush; tests that need a second Flush, a failing stream or a changed row build their own
 * Table. The helper functions and Truncate are checked directly as well. Bytes are spelled out
 * where the difference between bytes and code points matters.
 */
#include "ui/table.h"

#include <gtest/gtest.h>

#include "testing/fake_system.h"

namespace ui {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Leaves Header uncalled when headers is empty, so such cases take their column count from the
// first row. Expects Flush to succeed; writes, if given, receives the number of writes made.
std::string Render(const std::vector<std::string>& headers, const Rows& rows,
                   int* writes = nullptr) {
    sys::FakeOut out(true);
    Table t = NewTable(out);
    if (!headers.empty()) t.Header(headers);
    for (const auto& r : rows) t.AddRow(r);
    EXPECT_FALSE(t.Flush());
    if (writes != nullptr) *writes = out.writes();
    return out.str();
}

TEST(TableTest, Layouts) {
    struct Case {
        std::string name;
        std::vector<std::string> headers;
        Rows rows;
        std::string want;
    };
    const Case cases[] = {
        {"example",
         {"UUID", "NAME"},
         {{"b1c2", ""}},
         "+------+------+\n"
         "| UUID | NAME |\n"
         "+------+------+\n"
         "| b1c2 | -    |\n"
         "+------+------+\n"},
        {"headers only",
         {"ID", "STATUS"},
         {},
         "+----+--------+\n"
         "| ID | STATUS |\n"
         "+----+--------+\n"
         "+----+--------+\n"},
        {"no headers: first row sets the columns",
         {},
         {{"a", "bb"}, {"ccc", "d", "extra"}, {"e"}},
         "+-----+----+\n"
         "| a   | bb |\n"
         "| ccc | d  |\n"
         "| e   |    |\n"
         "+-----+----+\n"},
        {"extra cells ignored for widths too",
         {"K"},
         {{"v", "a very long ignored cell"}},
         "+---+\n"
         "| K |\n"
         "+---+\n"
         "| v |\n"
         "+---+\n"},
        {"empty header prints blank, empty cell a dash",
         {"", "X"},
         {{"", ""}},
         "+---+---+\n"
         "|   | X |\n"
         "+---+---+\n"
         "| - | - |\n"
         "+---+---+\n"},
        {"code points, not bytes or columns",
         {"N"},
         {{"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"}, {"h\xc3\xa9"}},
         "+-----+\n"
         "| N   |\n"
         "+-----+\n"
         "| \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e |\n"
         "| h\xc3\xa9  |\n"
         "+-----+\n"},
        {"invalid byte counts as one",
         {"AB"},
         {{"\xff"}},
         "+----+\n"
         "| AB |\n"
         "+----+\n"
         "| \xff  |\n"
         "+----+\n"},
    };
    for (const auto& c : cases) {
        int writes = 0;
        EXPECT_EQ(Render(c.headers, c.rows, &writes), c.want) << c.name;
        // Borders and rows of a short table are gathered and leave in a single write.
        EXPECT_EQ(writes, 1) << c.name;
    }
}

TEST(TableTest, NothingToPrint) {
    int writes = -1;
    EXPECT_EQ(Render({}, {}, &writes), "");
    EXPECT_EQ(writes, 0);
    // The empty first row sets the column count to zero, so the later row does not print either.
    EXPECT_EQ(Render({}, {{}, {"later", "row"}}, &writes), "");
    EXPECT_EQ(writes, 0);
}

TEST(TableTest, SecondHeaderReplacesFirstAndFlushRepeats) {
    sys::FakeOut out(true);
    Table t(out);
    t.Header({"A", "B", "C"});
    t.Header({"X"});
    t.AddRow({"1", "2"});
    ASSERT_FALSE(t.Flush());
    ASSERT_FALSE(t.Flush());
    // The second Header leaves one column, so the cell "2" is dropped.
    const std::string once = "+---+\n| X |\n+---+\n| 1 |\n+---+\n";
    EXPECT_EQ(out.str(), once + once);
    // One write for each Flush, which leaves the rows in place for the next.
    EXPECT_EQ(out.writes(), 2);
}

TEST(TableTest, ALongTableIsWrittenInBlocksAndStopsAtAFailedWrite) {
    // 40,000 rows of 52 bytes: about 2 MiB of table, never held whole.
    Rows rows(40000, {std::string(48, 'x')});
    // A border has 50 dashes for a 48-character cell, as it also spans the two padding spaces.
    std::string want = "+" + std::string(50, '-') + "+\n";
    const std::string border = want;
    for (const auto& r : rows) want += "| " + r[0] + " |\n";
    want += border;
    int writes = 0;
    EXPECT_EQ(Render({}, rows, &writes), want);
    // More than one write shows that the table is split; far fewer than the 40,002 lines shows
    // that lines are still gathered.
    EXPECT_EQ(writes, 3);

    sys::FakeOut out(true);
    out.FailWith(base::Error::New("write /dev/stdout: broken pipe"));
    Table t(out);
    for (const auto& r : rows) t.AddRow(r);
    EXPECT_EQ(t.Flush().Text(), "write /dev/stdout: broken pipe");
    // The failed attempt counts as the one write; none of the remaining table may be tried after
    // it.
    EXPECT_EQ(out.writes(), 1);
}

TEST(TableTest, RowsAreCopies) {
    sys::FakeOut out(true);
    Table t(out);
    std::vector<std::string> row = {"before"};
    t.AddRow(row);
    // The new text is also one character longer, so a table that shared the row would show it in
    // the text or the border.
    row[0] = "after!!";
    ASSERT_FALSE(t.Flush());
    EXPECT_EQ(out.str(), "+--------+\n| before |\n+--------+\n");
}

TEST(TableTest, FlushReturnsWriteError) {
    sys::FakeOut out(true);
    const base::Error broken = base::Error::New("write /dev/stdout: broken pipe");
    out.FailWith(broken);
    Table t(out);
    // A table this small is still buffered when its last line is added, so the error has to come
    // out of the final write.
    t.AddRow({"x"});
    EXPECT_EQ(t.Flush(), broken);
}

TEST(TableTest, Pieces) {
    // A column of width 0 still gets its two padding dashes, and width 3 gets 5.
    EXPECT_EQ(buildBorder({0, 3}), "+--+-----+");
    // The second column has no cell: its blank is one place of width plus the two padding spaces.
    EXPECT_EQ(renderRow({"ab"}, {4, 1}), "| ab   |   |");
    // Characters of 1, 2, 3 and 4 bytes and one invalid byte: 11 bytes, but 5 code points.
    EXPECT_EQ(runeWidth("a\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80\xff"), 5u);
}

TEST(TruncateTest, Cases) {
    struct Case {
        std::string in;
        int n;
        std::string want;
    };
    // The limit includes the ellipsis, so n = 1 leaves nothing else. With n = 5, four code points
    // are kept, and the invalid byte among them becomes the three bytes of U+FFFD.
    const Case cases[] = {
        {"abcdef", 4, "abc\u2026"},
        {"abcd", 4, "abcd"},
        {"", 0, ""},
        {"abc", 1, "\u2026"},
        {"abc", 0, ""},
        {"abc", -3, ""},
        {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae", 3, "\xe6\x97\xa5\xe6\x9c\xac\u2026"},
        // Kept bytes are re-encoded; an unchanged text keeps its bytes.
        {"ab\xff"
         "cdef",
         5,
         "ab\xef\xbf\xbd"
         "c\u2026"},
        {"abc\xff", 4, "abc\xff"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Truncate(c.in, c.n), c.want) << c.in << " " << c.n;
    }
    // 79 letters and the ellipsis.
    EXPECT_EQ(runeWidth(Truncate(std::string(200, 'x'), 80)), 80u);
}

TEST(TableTest, CellsAreEscapedBeforeWidthsAndTruncation) {
    sys::FakeOut out;
    Table t(out);
    t.Header({"K", "V"});
    // The escape byte becomes four characters and the line feed two, so the second cell is 12 wide
    // and its border has 14 dashes.
    t.AddRow({"User", "a\x1b[2Jb\nc"});
    ASSERT_FALSE(t.Flush());
    EXPECT_EQ(out.str(),
              "+------+--------------+\n"
              "| K    | V            |\n"
              "+------+--------------+\n"
              "| User | a\\x1b[2Jb\\nc |\n"
              "+------+--------------+\n");
    // The cut counts the escaped text, so no escape can smuggle a raw byte past it.
    EXPECT_EQ(Truncate("\x1b\x1b\x1b", 5), "\\x1b\u2026");
    // Text that fits is not cut, but it still comes back escaped.
    EXPECT_EQ(Truncate("ok\n", 10), "ok\\n");
}

}  // namespace
}  // namespace ui

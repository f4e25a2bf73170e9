/*
 * Exercises the dotenv writer, reader and duplicate merge, comparing exact values and exact error
 * messages. Texts that must parse go through parseOK, and their entries are matched by key and
 * value, with the starting line checked separately where it matters. Texts that must be refused go
 * straight to parseDotenv from tables pairing an input with its message. The utf16 helper builds
 * files as Windows tools store them, so one list of expected entries covers both byte orders.
 */
#include "config/dotenv.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace config {
namespace {

using ::testing::ElementsAre;

// A failed parse is recorded with its message, then an empty list is returned, so the calling test
// goes on without reading a value that is not there.
std::vector<DotenvEntry> parseOK(std::string_view text) {
    auto got = parseDotenv(text, ".env");
    EXPECT_TRUE(got.has_value()) << got.error().Text();
    return got.value_or(std::vector<DotenvEntry>{});
}

// Compares key and value but not the line, so a wrong line number has to be caught by a separate
// check on DotenvEntry::line.
MATCHER_P2(Entry, key, value, "") {
    return arg.key == key && arg.value == value;
}

// Every value written by formatDotenvLine reads back byte for byte.
TEST(DotenvTest, ValuesSurviveTheRoundTrip) {
    // The value with a NUL is built with an explicit length of 8, since a plain literal would end
    // at the zero byte and leave just "nul".
    const std::vector<std::string> values = {
        "",
        "plain",
        "postgres://u:p@db:5432/x?sslmode=require",
        "a=b==c",
        "with space",
        "  leading and trailing  ",
        "line1\nline2\n",
        "crlf\r\nend",
        "tab\there",
        "say \"hi\"",
        "it's",
        "'single'",
        "back\\slash\\",
        "$HOME ${PATH} $(id) `id`",
        "a #not a comment",
        "#starts with hash",
        "ends with backslash\\",
        "\\n literal",
        "héllo wörld 日本 🚀",
        std::string("nul\0byte", 8),
        "\x01\x1b[31mred\x7f",
        "\xff\xfe invalid utf-8",
        "=",
        "\"",
        "export X=1",
    };
    // All values go into one text under K0, K1 and so on. A value that ended too early or too late
    // would also damage the entries after it, which separate parses would not show.
    std::string text;
    for (size_t i = 0; i < values.size(); ++i)
        text += formatDotenvLine("K" + std::to_string(i), values[i]);
    std::vector<DotenvEntry> got = parseOK(text);
    // Must stop the test on a mismatch, because the loop below indexes got by the positions of
    // values.
    ASSERT_EQ(got.size(), values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(got[i].key, "K" + std::to_string(i));
        EXPECT_EQ(got[i].value, values[i]) << "line: " << formatDotenvLine("K", values[i]);
    }
}

TEST(DotenvTest, WritesBareOnlyTheSafeAlphabet) {
    EXPECT_EQ(formatDotenvLine("K", ""), "K=\n");
    EXPECT_EQ(formatDotenvLine("K", "aZ09_-./:@,+="), "K=aZ09_-./:@,+=\n");
    EXPECT_EQ(formatDotenvLine("K", "a b"), "K=\"a b\"\n");
    // Backslash, quote, dollar, LF, CR and tab come out escaped, while the 0x01 byte and the two
    // bytes of é pass through raw inside the quotes.
    EXPECT_EQ(formatDotenvLine("K", "x\\\"$\n\r\t\x01é"), "K=\"x\\\\\\\"\\$\\n\\r\\t\x01é\"\n");
    // The reader takes a bare a#b as a value too, but # is outside the bare alphabet, so the
    // writer quotes it.
    EXPECT_EQ(formatDotenvLine("K", "a#b"), "K=\"a#b\"\n");
    // A shell sourcing the file runs command substitutions inside double quotes.
    EXPECT_EQ(formatDotenvLine("K", "`id` $(id)"), "K=\"\\`id\\` \\$(id)\"\n");
}

TEST(DotenvTest, ReadsTheCommonForms) {
    std::vector<DotenvEntry> got = parseOK(
        "# comment\n"
        "\n"
        "   \t\n"
        "  # indented comment\n"
        "A=1\n"
        "export B=two\n"
        "C =  spaced value   # comment\n"
        "D=a#b\n"
        "E=\n"
        "F= #only a comment\n"
        "G='lit \\n $x # kept'  # comment\n"
        "H=\"multi\n"
        "line\" # after\n"
        "I=\"esc \\\\ \\\" \\$ \\` \\t\"\r\n"
        "J=crlf\r\n"
        "export=word\n"
        "K=\"\"\n"
        "L=#hash\n"
        "M=a\"b'c\n");
    // A # opens a comment only after a blank: F is empty, while D and L keep theirs. "export=word"
    // has no blank after export, so export is the key itself. The quotes in M do not open the
    // value and stay as ordinary characters.
    EXPECT_THAT(got, ElementsAre(Entry("A", "1"), Entry("B", "two"), Entry("C", "spaced value"),
                                 Entry("D", "a#b"), Entry("E", ""), Entry("F", ""),
                                 Entry("G", "lit \\n $x # kept"), Entry("H", "multi\nline"),
                                 Entry("I", "esc \\ \" $ ` \t"), Entry("J", "crlf"),
                                 Entry("export", "word"), Entry("K", ""), Entry("L", "#hash"),
                                 Entry("M", "a\"b'c")));
    // Line numbers follow the file, multi-line values included.
    EXPECT_EQ(got[0].line, 5);
    EXPECT_EQ(got[7].line, 12);
    EXPECT_EQ(got[8].line, 14);
}

TEST(DotenvTest, ALastLineWithoutLineFeedAndAByteOrderMarkAreRead) {
    EXPECT_THAT(parseOK("A=1\nB=\"x\""), ElementsAre(Entry("A", "1"), Entry("B", "x")));
    EXPECT_THAT(parseOK(""), ElementsAre());
    // The literal is split after the mark because a hex escape takes every hex digit that follows,
    // and the A of the key would be read as part of \xBF.
    EXPECT_THAT(parseOK("\xEF\xBB\xBF"
                        "A=1\n"),
                ElementsAre(Entry("A", "1")));
}

// The same file as Windows PowerShell 5.1's ">" and Notepad write it.
std::string utf16(std::u16string_view s, bool bigEndian) {
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    // Works on code units, so a surrogate pair is written as two units in order. 'A' (0x0041)
    // becomes 41 00 in little endian and 00 41 in big endian.
    for (char16_t u : s) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    }
    return out;
}

TEST(DotenvTest, FilesWrittenByWindowsToolsReadTheSame) {
    // The rocket lies beyond U+FFFF and is stored as the pair D83D DE80, so the reader has to join
    // surrogates. The CRLF inside B is expected back as a single LF.
    const std::u16string text = u"A=1\r\nB=\"multi\r\nline\"\r\nC=gr\u00fc\u00df \U0001F680\r\n";
    for (bool bigEndian : {false, true})
        EXPECT_THAT(parseOK(utf16(text, bigEndian)),
                    ElementsAre(Entry("A", "1"), Entry("B", "multi\nline"), Entry("C", "grüß 🚀")))
            << "big endian: " << bigEndian;
    // The Ctrl-Z after the last line end must neither become an entry nor raise an error.
    EXPECT_THAT(parseOK("A=\"x\r\ny\"\r\nB=2\r\n\x1A"),
                ElementsAre(Entry("A", "x\ny"), Entry("B", "2")));
    // An escaped \r before a line break stays.
    EXPECT_THAT(parseOK("A=\"x\\r\ny\"\n"), ElementsAre(Entry("A", "x\r\ny")));
    // A single CR at the very end is dropped from the value; the CR-only error in the next test
    // needs one between lines.
    EXPECT_THAT(parseOK("A=1\r"), ElementsAre(Entry("A", "1")));
}

TEST(DotenvTest, TextsThatWouldReadAsGarbageAreRefused) {
    struct Case {
        std::string text;
        std::string error;
    };
    // Cuts off the two bytes of the byte order mark.
    const std::string noBOM = utf16(u"A=1\r\n", false).substr(2);
    // Lengths are given because the texts hold zero bytes. In the second text \000 takes three
    // octal digits and the 1 after it is a character, giving 00 41 00 3D 00 31. The surrogate
    // cases cover a high half (D800) at the end of the text and a low half (DC00) with no high
    // half before it.
    const std::vector<Case> cases = {
        {noBOM,
         ".env: looks like UTF-16 text without a byte order mark; save it as UTF-8 (or "
         "UTF-16 with a byte order mark)"},
        {std::string("\0A\0=\0001", 6),
         ".env: looks like UTF-16 text without a byte order "
         "mark; save it as UTF-8 (or UTF-16 with a byte order "
         "mark)"},
        {std::string("\xFF\xFE"
                     "A\0=",
                     5),
         ".env: UTF-16 text with an odd number of bytes"},
        {std::string("\xFF\xFE"
                     "A\0=\0\x00\xD8",
                     8),
         ".env: invalid UTF-16 (an unpaired surrogate)"},
        {std::string("\xFE\xFF"
                     "\xDC\x00\0A",
                     6),
         ".env: invalid UTF-16 (an unpaired surrogate)"},
        {"A=1\rB=2\r", ".env: lines end in CR only; save the file with LF or CRLF line ends"},
    };
    for (const Case& c : cases) {
        auto got = parseDotenv(c.text, ".env");
        ASSERT_FALSE(got.has_value()) << c.text;
        // These errors concern the whole text, so they carry the file name but no line number.
        EXPECT_EQ(got.error().Text(), c.error) << c.text;
    }
}

TEST(DotenvTest, InvalidLinesNameTheFileAndLine) {
    struct Case {
        std::string text;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"A=1\nnot a pair\n", ".env:2: expected KEY=VALUE"},
        {"=value\n", ".env:1: missing key before \"=\""},
        {"export =x\n", ".env:1: missing key before \"=\""},
        {"1A=x\n", ".env:1: invalid key \"1A\", keys must match [A-Za-z_][A-Za-z0-9_]*"},
        {"A-B=x\n", ".env:1: invalid key \"A-B\", keys must match [A-Za-z_][A-Za-z0-9_]*"},
        {"MY KEY=x\n", ".env:1: invalid key \"MY KEY\", keys must match [A-Za-z_][A-Za-z0-9_]*"},
        {"Ü=x\n", ".env:1: invalid key \"Ü\", keys must match [A-Za-z_][A-Za-z0-9_]*"},
        {"A=1\nB=\"open\nC=2\n", ".env:2: unterminated double-quoted value"},
        {"A='open\nB=1'\n", ".env:1: unterminated single-quoted value"},
        {"A=\"x\" y\n", ".env:1: unexpected text after closing quote"},
        {"A='x'y\n", ".env:1: unexpected text after closing quote"},
        {"A=\"one\ntwo\" three\n", ".env:2: unexpected text after closing quote"},
        {"A=1\nB=\"a\nb \\q\"\n", ".env:3: invalid escape \\q in double-quoted value"},
        {"A=\"x\\\ny\"\n", ".env:1: invalid escape in double-quoted value"},
        // Lines are counted through several multi-line values.
        {"A=\"1\n2\"\nB=\"3\n\n5\"\nC=\"x\" y\n", ".env:6: unexpected text after closing quote"},
        {"A=\"1\n2\"\nB='x'\nC=\"\n\\a\"\n", ".env:5: invalid escape \\a in double-quoted value"},
        {"A=\"x\\", ".env:1: unterminated double-quoted value"},
    };
    for (const Case& c : cases) {
        auto got = parseDotenv(c.text, ".env");
        ASSERT_FALSE(got.has_value()) << c.text;
        EXPECT_EQ(got.error().Text(), c.error) << c.text;
    }
}

TEST(DotenvTest, ADuplicateKeyKeepsItsFirstPlaceAndLastValue) {
    std::vector<DotenvEntry> got = mergeDuplicateKeys(parseOK("A=1\nB=2\nA=3\nC=4\nA=5\n"));
    EXPECT_THAT(got, ElementsAre(Entry("A", "5"), Entry("B", "2"), Entry("C", "4")));
    EXPECT_EQ(got[0].line, 1);
    // Keys differing in letter case are different keys.
    EXPECT_THAT(mergeDuplicateKeys(parseOK("a=1\nA=2\n")),
                ElementsAre(Entry("a", "1"), Entry("A", "2")));
}

}  // namespace
}  // namespace config

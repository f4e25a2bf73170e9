/*
 * Checks the YAML helpers from three sides: which strings must be quoted, which exact bytes the
 * writer produces, and how quoted scalars parse or fail. Read joins Parse, ForEachMember and
 * DecodeString, so a whole document can be compared as one ordered list of string pairs. The
 * table-driven writer test also reads its output back through Read, so an escape has to have the
 * right spelling and decode to the original bytes.
 */
#include "config/yaml_util.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace config::yaml {
namespace {

using Members = std::vector<std::pair<std::string, std::string>>;

// One row of the quoting table; members is compared only when loads is true.
struct QuotingCase {
    std::string doc;
    bool loads;
    Members members;
};

// The documents as a mapping of strings, or the first error.
base::Result<Members> Read(const std::string& doc) {
    auto node = Parse(doc);
    if (!node) return base::Fail(node.error());
    Members got;
    // Pairs keep document order, so a comparison also checks order. A repeated key fails here
    // instead of replacing the earlier value.
    base::Error err =
        ForEachMember(*node, "the document", [&](const std::string& key, const YAML::Node& value) {
            // DecodeString leaves s alone for null, so "k:" and "k: ''" both come out as an empty
            // string.
            std::string s;
            if (base::Error e = DecodeString(value, key, &s)) return e;
            got.emplace_back(key, s);
            return base::Error();
        });
    if (err) return base::Fail(err);
    return got;
}

TEST(NeedsDoubleQuotesTest, ImplicitTypesAreQuotedOrdinaryTextIsNot) {
    // Some entries are typed only for certain readers: 12:30 is a base-60 integer in YAML 1.1 (12
    // * 60 + 30 = 750), and 0o17 is 15 in YAML 1.2.
    const char* quoted[] = {
        "",
        "y",
        "N",
        "yes",
        "No",
        "TRUE",
        "off",
        "On",
        "~",
        "null",
        "NULL",
        "<<",
        "=",
        "0",
        "123",
        "-1",
        "+7",
        "007",
        "0o17",
        "0b101",
        "0x1F",
        "1_000",
        "12:30",
        "190:20:30",
        "1.5",
        "1.",
        ".5",
        "-.5",
        "1e3",
        "1E-3",
        "6.8523015e+5",
        "685.230_15e+03",
        "190:20:30.15",
        ".inf",
        "-.Inf",
        ".NaN",
        "2001-12-14",
        "2001-1-1 x",
        "2001-12-14t21:59:43.10-05:00",
        "a\tb",
        "\x1b[0m",
        "nel\xc2\x85",
        "ls\xe2\x80\xa8",
        "ps\xe2\x80\xa9",
    };
    for (const char* s : quoted) EXPECT_TRUE(NeedsDoubleQuotes(s)) << base::Quote(s);

    // Near misses of the forms above: 0x has no digits, 0b2 has a digit that is not binary,
    // 2001-12 has no day, and the colon in a:b has no space after it.
    const char* plain[] = {
        "3f1c2a9e-5b7d-4e21-9a6b-0c8d7e6f5a4b",
        "https://api.vantyx.dev",
        "My Project",
        "yess",
        "nulls",
        "1a",
        "0x",
        "0b2",
        "12:60x",
        "1.2.3-rc1",
        "v1.2",
        "2001-12",
        "20011-12-14",
        "h\xc3\xa9llo",
        "a:b",
        "-x",
        "1-2",
    };
    for (const char* s : plain) EXPECT_FALSE(NeedsDoubleQuotes(s)) << base::Quote(s);
}

// YAML 1.1 readers break lines at NEL, LS and PS wherever they stand, quotes or not, so
// none of them may reach the file raw. yaml-cpp writes DEL raw and turns U+FFFE and U+FFFF
// into U+FFFD, so text holding them gets escapes of our own, as yaml.v3 writes them, rather
// than !!binary, which other readers load as bytes.
TEST(WriterTest, EscapesWhatCannotBeWrittenRaw) {
    // NEL is written \x85 when yaml-cpp does the escaping, but \N once a DEL in the same value
    // brings in our own writer. The length 19 keeps the NUL inside the long value, and "a\x7f"
    // stands apart from "b" because the hex escape would otherwise take in the b. In the last row
    // invalid UTF-8 outranks the DEL, so the value becomes !!binary.
    const std::pair<std::string, std::string> cases[] = {
        {"nel\xc2\x85", "\"nel\\x85\""},
        {"ls\xe2\x80\xa8", "\"ls\\u2028\""},
        {"ps\xe2\x80\xa9x", "\"ps\\u2029x\""},
        {"\xc3\xa9\xe2\x80\xa8", "\"\\xe9\\u2028\""},
        {"a\x7f"
         "b",
         "\"a\\x7Fb\""},
        {"\x7f", "\"\\x7F\""},
        {"\xef\xbf\xbe\xef\xbf\xbf", "\"\\uFFFE\\uFFFF\""},
        {std::string("\xc3\xa9\x7f\"\\\t\x01\x00\x1b\xc2\x85\xe2\x80\xa8\xc2\xa0\xef\xbb\xbf", 19),
         "\"\xc3\xa9\\x7F\\\"\\\\\\t\\x01\\0\\e\\N\\L\xc2\xa0\\uFEFF\""},
        {"bad\xff\x7f", "!!binary \"YmFk/38=\""},
    };
    for (const auto& [value, written] : cases) {
        Writer w;
        // String writes only a value, so the map and its key must already be open.
        w.Emitter() << YAML::BeginMap << YAML::Key << "key" << YAML::Value;
        w.String(value);
        w.Emitter() << YAML::EndMap;
        auto text = w.Finish();
        ASSERT_TRUE(text) << text.error().Text();
        EXPECT_EQ(*text, "key: " + written + "\n") << base::Quote(value);
        auto back = Read(*text);
        ASSERT_TRUE(back) << back.error().Text();
        EXPECT_EQ(*back, (Members{{"key", value}})) << base::Quote(value);
    }
}

// Each escaped value lands in its own place, nested or not.
TEST(WriterTest, SeveralEscapedValues) {
    // Texts of different lengths show up a wrong offset: the first two put 5 and 8 bytes between
    // their quotes, so the third lands 13 bytes further on than in the emitter's own output.
    Writer w;
    YAML::Emitter& e = w.Emitter();
    e << YAML::BeginMap << YAML::Key << "one" << YAML::Value;
    w.String("1\x7f");
    e << YAML::Key << "plain" << YAML::Value << "x" << YAML::Key << "nested" << YAML::Value
      << YAML::BeginMap << YAML::Key << "two" << YAML::Value;
    w.String("\x7f\x7f");
    e << YAML::EndMap << YAML::Key << "three" << YAML::Value;
    w.String("\xef\xbf\xbf");
    e << YAML::EndMap;
    auto text = w.Finish();
    ASSERT_TRUE(text) << text.error().Text();
    EXPECT_EQ(*text,
              "one: \"1\\x7F\"\n"
              "plain: x\n"
              "nested:\n"
              "    two: \"\\x7F\\x7F\"\n"
              "three: \"\\uFFFF\"\n");
}

// Quoted scalars read as libyaml (and so yaml.v3) reads them; the table holds what PyYAML's
// C loader gives.
TEST(ParseTest, QuotedScalarsReadAsLibyamlReadsThem) {
    using namespace std::string_literals;
    // The included rows are aggregate initializers, so they depend on the field order of
    // QuotingCase.
    const QuotingCase cases[] = {
#include "config/yaml_quoting_cases.inc"
    };
    for (const QuotingCase& c : cases) {
        auto got = Read(c.doc);
        if (c.loads) {
            ASSERT_TRUE(got) << base::Quote(c.doc) << ": " << got.error().Text();
            EXPECT_EQ(*got, c.members) << base::Quote(c.doc);
        } else {
            EXPECT_FALSE(got) << base::Quote(c.doc) << " loads";
        }
    }
}

TEST(ParseTest, QuotingErrorsNameTheirPlace) {
    // Columns count characters from 1, not bytes: é is one column, which puts the backslash at 7,
    // and a byte order mark counts for none. An open quote is reported where it starts (column 12,
    // after "api_token: "), not at the end of the file.
    const std::pair<std::string, std::string> cases[] = {
        {"a: b\napi_token: 'abc\napi_url: https://x\n",
         "yaml: line 2, column 12: found unexpected end of stream in the quoted scalar started "
         "here"},
        {"\xEF\xBB\xBF"
         "a: \"x\n",
         "yaml: line 1, column 4: found unexpected end of stream in the quoted scalar started "
         "here"},
        {"n\xC3\xA9: \"x\\'\"\n", "yaml: line 1, column 7: found unknown escape character '"},
    };
    for (const auto& [doc, reason] : cases) {
        auto got = Parse(doc);
        // Stops here on success, since error() is read next.
        ASSERT_FALSE(got) << base::Quote(doc);
        EXPECT_EQ(got.error().Text(), reason);
    }
}

}  // namespace
}  // namespace config::yaml

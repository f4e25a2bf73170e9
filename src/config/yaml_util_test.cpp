#include "config/yaml_util.h"

#include <gtest/gtest.h>

namespace config::yaml {
namespace {

TEST(NeedsDoubleQuotesTest, ImplicitTypesAreQuotedOrdinaryTextIsNot) {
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
// none of them may reach the file raw.
TEST(EmitStringTest, UnicodeLineBreaksAreEscaped) {
    const std::pair<std::string, std::string> cases[] = {
        {"nel\xc2\x85", "\"nel\\x85\""},
        {"ls\xe2\x80\xa8", "\"ls\\u2028\""},
        {"ps\xe2\x80\xa9x", "\"ps\\u2029x\""},
        {"\xc3\xa9\xe2\x80\xa8", "\"\\xe9\\u2028\""},
    };
    for (const auto& [value, written] : cases) {
        Writer w;
        w.Emitter() << YAML::BeginMap << YAML::Key << "key" << YAML::Value;
        w.String(value);
        w.Emitter() << YAML::EndMap;
        auto text = w.Finish();
        ASSERT_TRUE(text) << text.error().Text();
        EXPECT_EQ(*text, "key: " + written + "\n") << base::Quote(value);
        auto node = Parse(*text);
        ASSERT_TRUE(node) << node.error().Text();
        EXPECT_EQ((*node)["key"].Scalar(), value);
    }
}

}  // namespace
}  // namespace config::yaml

/*
 * Compares JSON output with the exact text expected, and checks that a value goes out in one
 * write. One table covers layout, member order, escaping, invalid UTF-8 and number formats; a
 * separate test sends a stream failure through. The choice of output mode is checked first.
 */
#include "ui/output.h"

#include <gtest/gtest.h>

#include <limits>

#include "testing/fake_system.h"

namespace ui {
namespace {

TEST(ParseModeTest, OnlyExactJSON) {
    EXPECT_EQ(ParseMode("json"), "json");
    // Other case, blanks around the word and unknown names give the table mode, not an error.
    for (const char* other : {"table", "", "JSON", "Json", " json", "json ", "yaml"}) {
        EXPECT_EQ(ParseMode(other), "table") << other;
    }
}

using base::json::Value;

TEST(WriteJSONTest, GoEncodingRules) {
    Value nested = Value::object();
    nested["name"] = "web";
    nested["tags"] = Value::array({"a", true, nullptr, 3});
    nested["meta"] = Value::object();
    nested["list"] = Value::array();
    // Three containers deep, to see the indentation grow by two blanks a level: "k" stands after
    // four, "x" after eight.
    nested["deep"] = Value::object({{"k", Value::array({Value::object({{"x", 1}})})}});
    // Filled out of alphabetical order, so that sorting the keys would show.
    Value order = Value::object();
    order["zeta"] = 1;
    order["alpha"] = 2;
    order["mid"] = 3;

    struct Case {
        std::string name;
        Value v;
        std::string want;
    };
    const Case cases[] = {
        {"null", nullptr, "null\n"},
        {"empty array", Value::array(), "[]\n"},
        {"empty object", Value::object(), "{}\n"},
        {"nested", nested,
         "{\n"
         "  \"name\": \"web\",\n"
         "  \"tags\": [\n"
         "    \"a\",\n"
         "    true,\n"
         "    null,\n"
         "    3\n"
         "  ],\n"
         "  \"meta\": {},\n"
         "  \"list\": [],\n"
         "  \"deep\": {\n"
         "    \"k\": [\n"
         "      {\n"
         "        \"x\": 1\n"
         "      }\n"
         "    ]\n"
         "  }\n"
         "}\n"},
        {"member order kept", order, "{\n  \"zeta\": 1,\n  \"alpha\": 2,\n  \"mid\": 3\n}\n"},
        {"html-safe", "<a href=\"x\">&</a>",
         "\"\\u003ca href=\\\"x\\\"\\u003e\\u0026\\u003c/a\\u003e\"\n"},
        {"line separators", "a\u2028b\u2029c", "\"a\\u2028b\\u2029c\"\n"},
        {"invalid utf-8",
         std::string("a\xff\xfe"
                     "b\xc3",
                     5),
         "\"a\\ufffd\\ufffdb\\ufffd\"\n"},
        {"surrogate bytes", std::string("\xed\xa0\x80"), "\"\\ufffd\\ufffd\\ufffd\"\n"},
        {"control characters", std::string("\x00\x01\x08\x0c\x1f\x7f\n\r\t\"\\/", 12),
         "\"\\u0000\\u0001\\u0008\\u000c\\u001f\x7f\\n\\r\\t\\\"\\\\/\"\n"},
        {"non-ascii raw", "h\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80",
         "\"h\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80\"\n"},
        {"html in keys", Value::object({{"<k>", "&"}}),
         "{\n  \"\\u003ck\\u003e\": \"\\u0026\"\n}\n"},
        {"int64 range",
         Value::array({std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(),
                       std::numeric_limits<uint64_t>::max()}),
         "[\n  -9223372036854775808,\n  9223372036854775807,\n  18446744073709551615\n]\n"},
        {"floats",
         Value::array({1.5, 100.0, 1e21, 1e20, 1e-7, 0.000001, 1.2345678901234567e-5,
                       0.30000000000000004, 5e-324, 1.7976931348623157e308, -2.5e-10,
                       1.2345678901234567e20}),
         "[\n  1.5,\n  100,\n  1e+21,\n  100000000000000000000,\n  1e-7,\n  0.000001,\n"
         "  0.000012345678901234568,\n  0.30000000000000004,\n  5e-324,\n"
         "  1.7976931348623157e+308,\n  -2.5e-10,\n  123456789012345670000\n]\n"},
    };
    for (const auto& c : cases) {
        sys::FakeOut out(false);
        ASSERT_FALSE(WriteJSON(out, c.v)) << c.name;
        EXPECT_EQ(out.str(), c.want) << c.name;
        // A fresh stream per case makes this the count for one value, its line feed included.
        EXPECT_EQ(out.writes(), 1) << c.name;
    }
}

TEST(WriteJSONTest, WriterErrorReturnedUnchanged) {
    sys::FakeOut out(false);
    const base::Error broken = base::Error::New("write /dev/stdout: broken pipe");
    out.FailWith(broken);
    // An empty array encodes without trouble, so the error comes from the stream and must arrive
    // without the "json: " put before encoder failures.
    base::Error err = WriteJSON(out, Value::array());
    EXPECT_EQ(err, broken);
}

}  // namespace
}  // namespace ui

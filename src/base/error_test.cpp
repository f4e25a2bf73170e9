/*
 * Checks that wrapped errors keep their causes findable, by type and by identity, and that quoting
 * produces the expected escapes. The chain test builds its own node type to show that a typed
 * error survives several layers of wrapping; the quoting test is a table of inputs and outputs.
 */
#include "base/error.h"

#include <gtest/gtest.h>

namespace base {
namespace {

// Leaves Cause at its default of nullptr, so a CodeError is the end of its chain.
class CodeError final : public ErrorNode {
  public:
    explicit CodeError(int c) : code(c) {}
    std::string Text() const override { return "code " + std::to_string(code); }
    int code;
};

TEST(ErrorTest, WrapKeepsTheChainReachable) {
    static const Error sentinel = Error::New("no vantyx.yml found");
    Error inner = Error(std::make_shared<CodeError>(403));
    // As has to pass two wrapping nodes before it reaches the CodeError, while the text is already
    // joined at the outermost one.
    Error e = Wrap("update KEY", Wrap("load", inner));
    EXPECT_EQ(e.Text(), "update KEY: load: code 403");
    ASSERT_NE(As<CodeError>(e), nullptr);
    EXPECT_EQ(As<CodeError>(e)->code, 403);
    EXPECT_FALSE(Is(e, sentinel));
    // Identity, not text: an equal text is another error.
    EXPECT_TRUE(Is(Wrap("load vantyx.yml", sentinel), sentinel));
    EXPECT_FALSE(Is(Error::New("no vantyx.yml found"), sentinel));
    EXPECT_EQ(As<CodeError>(Error::New("x")), nullptr);
    EXPECT_FALSE(Error());
    EXPECT_EQ(Error().Text(), "");
}

TEST(ErrorTest, QuoteLikeGo) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", "\"\""},
        {"web", "\"web\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"tab\there\n", "\"tab\\there\\n\""},
        {"\x01\x7f", "\"\\x01\\x7f\""},
        {"h\xC3\xA9llo \xE6\x97\xA5", "\"h\xC3\xA9llo \xE6\x97\xA5\""},
        {"bad\xff", "\"bad\\xff\""},
        {"\xC2\xA0", "\"\\u00a0\""},
        {"\xE2\x80\xA8", "\"\\u2028\""},
        // Format characters, unassigned code points, private use and spaces other than
        // U+0020 are escaped; letters, marks and symbols of any script are not.
        {"\u0600", "\"\\u0600\""},
        {"\u180E", "\"\\u180e\""},
        {"\U000E0001", "\"\\U000e0001\""},
        {"\u0378", "\"\\u0378\""},
        {"a\u200Bb", "\"a\\u200bb\""},
        {"\uFEFFx", "\"\\ufeffx\""},
        {"\u00AD", "\"\\u00ad\""},
        {"\u3000", "\"\\u3000\""},
        {"\uE000", "\"\\ue000\""},
        {"\U0010FFFF", "\"\\U0010ffff\""},
        {"e\u0301 \u0531 \u20AC \U0001F600", "\"e\u0301 \u0531 \u20AC \U0001F600\""},
    };
    for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace base

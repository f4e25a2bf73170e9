/*
 * Runs Select and AskString on in-memory streams and compares the returned value or error with the
 * exact text on the error stream. The input is scripted whole before the call, and the stream is
 * told whether to pass for a terminal. FailingIn takes its place where a read has to fail. Several
 * tests also check that standard output stays empty, since prompts must not mix with a command's
 * results.
 */
#include "ui/prompt.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/fake_system.h"

namespace ui {
namespace {

// Values differ from labels, so returning the wrong field shows up. Banana has no hint, which
// covers a list line ending right after its label.
const std::vector<SelectOption> kThree = {
    {"Apple", "a-1", "apple"}, {"Banana", "", "banana"}, {"Cherry", "c-3", "cherry"}};

// The Choice line is left out because it is repeated for each attempt, while the list is printed
// once.
const char kList[] =
    "Pick one:\n"
    "  1) Apple  a-1\n"
    "  2) Banana\n"
    "  3) Cherry  c-3\n";

// Claims to be a terminal so that the prompts get past their terminal check and reach the failing
// ReadLine. The error is public so that tests can compare it with what comes back.
class FailingIn final : public sys::InStream {
  public:
    sys::Line ReadLine() override {
        sys::Line l;
        l.err = err;
        return l;
    }
    bool IsTerminal() const override { return true; }
    base::Error err = base::Error::New("read /dev/stdin: input/output error");
};

TEST(SelectTest, RefusesWithoutOptionsOrTerminal) {
    // The same error in both rounds means an empty list is reported ahead of a missing terminal.
    for (bool tty : {false, true}) {
        sys::FakeSystem fs;
        fs.in.SetTerminal(tty);
        auto r = Select(fs.in, fs.err, "Pick one:", {});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().Text(), "no options to pick from");
        EXPECT_EQ(fs.err.str(), "");
    }
    sys::FakeSystem fs;
    // A valid answer is waiting, yet it must not be used and no list may be printed.
    fs.in.SetInput("1\n");
    auto r = Select(fs.in, fs.err, "Pick one:", kThree);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(), "not a tty; pass the value via flag");
    EXPECT_EQ(fs.err.str(), "");
}

TEST(SelectTest, ValidAnswers) {
    struct Case {
        std::string input;
        std::string want;
    };
    // Surrounding white space (Unicode spaces too), a plus sign and leading zeros are accepted:
    // "0003" is 3 and gives cherry.
    const Case cases[] = {
        {"1\n", "apple"},      {"2\n", "banana"},    {" 2 \n", "banana"},
        {"+2\n", "banana"},    {"02\n", "banana"},   {"2\r\n", "banana"},
        {"\t3\t\n", "cherry"}, {"0003\n", "cherry"}, {"\u30002\u2003\n", "banana"},
    };
    for (const auto& c : cases) {
        sys::FakeSystem fs;
        fs.in = sys::FakeIn(c.input, true);
        auto r = Select(fs.in, fs.err, "Pick one:", kThree);
        ASSERT_TRUE(r) << c.input << ": " << r.error().Text();
        EXPECT_EQ(*r, c.want) << c.input;
        EXPECT_EQ(fs.err.str(), std::string(kList) + "Choice [1-3]: ") << c.input;
        EXPECT_EQ(fs.out.str(), "");
    }
}

TEST(SelectTest, BadAnswersAskAgain) {
    sys::FakeSystem fs;
    // 2^64 + 1, 2^64 + 2 and 2^63 + 3 must not wrap around onto a listed number.
    const std::vector<std::string> bad = {"0",
                                          "4",
                                          "",
                                          "two",
                                          "1.5",
                                          "-1",
                                          "+",
                                          "-+1",
                                          "99999999999999999999999",
                                          "18446744073709551617",
                                          "18446744073709551618",
                                          "-18446744073709551614",
                                          "9223372036854775811",
                                          "0x2",
                                          "2 2"};
    // The long negative entry is -(2^64 - 2), which is 2 modulo 2^64 and would pick banana if it
    // wrapped.
    std::string input;
    for (const auto& b : bad) input += b + "\n";
    fs.in = sys::FakeIn(input + "3\n", true);
    auto r = Select(fs.in, fs.err, "Pick one:", kThree);
    ASSERT_TRUE(r) << r.error().Text();
    EXPECT_EQ(*r, "cherry");
    // One list, 15 rejected attempts, then the prompt answered by 3. The complaint directly
    // follows the prompt because the fake input, unlike a terminal, echoes no line feed.
    std::string want = kList;
    for (size_t i = 0; i < bad.size(); ++i)
        want += "Choice [1-3]: Please enter a number between 1 and 3.\n";
    want += "Choice [1-3]: ";
    EXPECT_EQ(fs.err.str(), want);
    EXPECT_EQ(fs.out.str(), "");
}

TEST(SelectTest, EndOfInputAborts) {
    // A "2" without a line end is not taken as a choice, although AskString accepts an unfinished
    // line. The last two inputs are rejected once first, so the repeated question must notice the
    // end as well.
    for (std::string input : {"", "2", "x\n", "5\n  "}) {
        sys::FakeSystem fs;
        fs.in = sys::FakeIn(input, true);
        auto r = Select(fs.in, fs.err, "Pick one:", kThree);
        ASSERT_FALSE(r) << input;
        EXPECT_EQ(r.error().Text(), "aborted") << input;
    }
}

TEST(SelectTest, ReadErrorReturnedUnchanged) {
    FailingIn in;
    sys::FakeOut err;
    auto r = Select(in, err, "Pick one:", kThree);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), in.err);
}

TEST(AskStringTest, AnswersAndDefaults) {
    struct Case {
        std::string def;
        std::string input;
        std::string want;
        std::string prompt_shown;
    };
    // The answer is trimmed at both ends and def is used when nothing is left; inner spaces stay.
    // The brackets are shown only for a non-empty def.
    const Case cases[] = {
        {"latest", "\n", "latest", "Branch [latest]: "},
        {"latest", "   \n", "latest", "Branch [latest]: "},
        {"latest", "", "latest", "Branch [latest]: "},
        {"latest", "  main \r\n", "main", "Branch [latest]: "},
        {"", "\n", "", "Branch: "},
        {"", "feature/x", "feature/x", "Branch: "},  // end of input without a line end
        {"", "two words\nignored\n", "two words", "Branch: "},
        {"latest", "\u3000\n", "latest", "Branch [latest]: "},  // ideographic space
        {"", "\u3000\u2003\u0085\u00A0\n", "", "Branch: "},
        {"", "\u2003main\u3000\n", "main", "Branch: "},
        {"", "\u200Bmain\n", "\u200Bmain", "Branch: "},  // zero width, not white space
    };
    for (const auto& c : cases) {
        sys::FakeSystem fs;
        fs.in = sys::FakeIn(c.input, true);
        auto r = AskString(fs.in, fs.err, "Branch", c.def);
        ASSERT_TRUE(r) << c.input << ": " << r.error().Text();
        EXPECT_EQ(*r, c.want) << c.input;
        EXPECT_EQ(fs.err.str(), c.prompt_shown);
        EXPECT_EQ(fs.out.str(), "");
    }
}

TEST(AskStringTest, Failures) {
    sys::FakeSystem fs;
    // The default "x" must not hide a missing terminal, nor the read error further down.
    fs.in.SetInput("answer\n");
    auto r = AskString(fs.in, fs.err, "Name", "x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(), "not a tty; pass the value via flag");
    EXPECT_EQ(fs.err.str(), "");

    FailingIn in;
    sys::FakeOut err;
    r = AskString(in, err, "Name", "x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), in.err);
}

TEST(PromptStreamTest, OneAnswerPerLine) {
    // Two questions in a row each take exactly their own line.
    sys::FakeSystem fs;
    // Both calls share one stream: had Select consumed more than its own line, AskString would not
    // get "my-app".
    fs.in = sys::FakeIn("3\nmy-app\n", true);
    auto a = Select(fs.in, fs.err, "Pick one:", kThree);
    auto b = AskString(fs.in, fs.err, "Name", "");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, "cherry");
    EXPECT_EQ(*b, "my-app");
}

}  // namespace
}  // namespace ui

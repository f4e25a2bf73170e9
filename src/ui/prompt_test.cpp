#include "ui/prompt.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "testing/fake_system.h"
#include "testing/files.h"

namespace ui {
namespace {

using ::testing::HasSubstr;

const std::vector<SelectOption> kThree = {
    {"Apple", "a-1", "apple"}, {"Banana", "", "banana"}, {"Cherry", "c-3", "cherry"}};

const char kList[] =
    "Pick one:\n"
    "  1) Apple  a-1\n"
    "  2) Banana\n"
    "  3) Cherry  c-3\n";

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
    for (bool tty : {false, true}) {
        sys::FakeSystem fs;
        fs.in.SetTerminal(tty);
        auto r = Select(fs.sys(), "Pick one:", {});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().Text(), "no options to pick from");
        EXPECT_EQ(fs.err.str(), "");
    }
    sys::FakeSystem fs;
    fs.in.SetInput("1\n");
    auto r = Select(fs.sys(), "Pick one:", kThree);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(), "not a tty; pass the value via flag");
    EXPECT_EQ(fs.err.str(), "");
}

TEST(SelectTest, ValidAnswers) {
    struct Case {
        std::string input;
        std::string want;
    };
    const Case cases[] = {
        {"1\n", "apple"},      {"2\n", "banana"},    {" 2 \n", "banana"},
        {"+2\n", "banana"},    {"02\n", "banana"},   {"2\r\n", "banana"},
        {"\t3\t\n", "cherry"}, {"0003\n", "cherry"}, {"\u30002\u2003\n", "banana"},
    };
    for (const auto& c : cases) {
        sys::FakeSystem fs;
        fs.in = sys::FakeIn(c.input, true);
        auto r = Select(fs.sys(), "Pick one:", kThree);
        ASSERT_TRUE(r) << c.input << ": " << r.error().Text();
        EXPECT_EQ(*r, c.want) << c.input;
        EXPECT_EQ(fs.err.str(), std::string(kList) + "Choice [1-3]: ") << c.input;
        EXPECT_EQ(fs.out.str(), "");
    }
}

TEST(SelectTest, BadAnswersAskAgain) {
    sys::FakeSystem fs;
    fs.in = sys::FakeIn("0\n4\n\ntwo\n1.5\n-1\n+\n99999999999999999999999\n2 2\n 2 \n", true);
    auto r = Select(fs.sys(), "Pick one:", kThree);
    ASSERT_TRUE(r) << r.error().Text();
    EXPECT_EQ(*r, "banana");
    std::string want = kList;
    for (int i = 0; i < 9; ++i) want += "Choice [1-3]: Please enter a number between 1 and 3.\n";
    want += "Choice [1-3]: ";
    EXPECT_EQ(fs.err.str(), want);
    EXPECT_EQ(fs.out.str(), "");
}

TEST(SelectTest, EndOfInputAborts) {
    for (std::string input : {"", "2", "x\n", "5\n  "}) {
        sys::FakeSystem fs;
        fs.in = sys::FakeIn(input, true);
        auto r = Select(fs.sys(), "Pick one:", kThree);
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
        auto r = AskString(fs.sys(), "Branch", c.def);
        ASSERT_TRUE(r) << c.input << ": " << r.error().Text();
        EXPECT_EQ(*r, c.want) << c.input;
        EXPECT_EQ(fs.err.str(), c.prompt_shown);
        EXPECT_EQ(fs.out.str(), "");
    }
}

TEST(AskStringTest, Failures) {
    sys::FakeSystem fs;
    fs.in.SetInput("answer\n");
    auto r = AskString(fs.sys(), "Name", "x");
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
    fs.in = sys::FakeIn("3\nmy-app\n", true);
    auto a = Select(fs.sys(), "Pick one:", kThree);
    auto b = AskString(fs.sys(), "Name", "");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, "cherry");
    EXPECT_EQ(*b, "my-app");
}

// The real thing: the probe program on a pseudo-terminal (driven by expect) and with
// standard input from a file or a pipe.
class ProbeTest : public ::testing::Test {
  protected:
    static std::string Slurp(const std::string& path) {
        std::ifstream in(path);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    // Runs a shell command; returns its exit status.
    static int Sh(const std::string& cmd) {
        int rc = std::system(cmd.c_str());
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }

    // Runs an expect script with $probe set; returns the exit status, transcript in *log.
    int Expect(const std::string& body, std::string* log) {
        std::string script = dir_ + "/s.exp";
        std::ofstream(script) << "set timeout 30\n"
                              << "set probe {" << UI_PROMPT_PROBE << "}\n"
                              << body;
        int rc =
            Sh("TERM=xterm NO_COLOR= expect -f " + script + " > " + dir_ + "/log 2>&1 </dev/null");
        *log = Slurp(dir_ + "/log");
        return rc;
    }

    testkit::TempDir tmp_{"probe"};
    std::string dir_ = tmp_.path();
};

bool HaveExpect() {
    return std::system("command -v expect >/dev/null 2>&1") == 0;
}

TEST_F(ProbeTest, SelectOnATerminal) {
    if (!HaveExpect()) GTEST_SKIP() << "expect is not installed";
    std::string log;
    int rc = Expect(R"(
spawn -noecho $probe select
expect -exact "Pick a fruit:\r\n  1) Apple  a-1\r\n  2) Banana\r\n  3) Cherry  c-3\r\nChoice \[1-3\]: " {} timeout { exit 10 }
send "7\r"
expect -exact "Please enter a number between 1 and 3.\r\nChoice \[1-3\]: " {} timeout { exit 11 }
send " 2 \r"
expect -exact "RESULT=banana\r\n" {} timeout { exit 12 }
expect eof
)",
                    &log);
    EXPECT_EQ(rc, 0) << log;
}

TEST_F(ProbeTest, EndOfInputOnATerminal) {
    if (!HaveExpect()) GTEST_SKIP() << "expect is not installed";
    std::string log;
    // A digit, then Ctrl+D twice: the first hands over the digit, the second ends input.
    int rc = Expect(R"(
spawn -noecho $probe select
expect -exact "Choice \[1-3\]: " {} timeout { exit 10 }
send "2\x04\x04"
expect -exact "ERROR=aborted" {} timeout { exit 11 }
expect eof
spawn -noecho $probe ask
expect -exact "Name \[latest\]: " {} timeout { exit 12 }
send "\r"
expect -exact "RESULT=latest" {} timeout { exit 13 }
expect eof
spawn -noecho $probe color
expect -exact "RESULT=on" {} timeout { exit 14 }
expect eof
)",
                    &log);
    EXPECT_EQ(rc, 0) << log;
}

TEST_F(ProbeTest, WithoutATerminal) {
    const std::string probe = UI_PROMPT_PROBE;
    const std::string out = dir_ + "/out", err = dir_ + "/err";
    std::ofstream(dir_ + "/answers") << "2\n";

    for (std::string mode : {"select", "ask"}) {
        // From a file.
        EXPECT_EQ(Sh(probe + " " + mode + " < " + dir_ + "/answers > " + out + " 2> " + err), 1);
        EXPECT_EQ(Slurp(out), "ERROR=not a tty; pass the value via flag\n");
        EXPECT_EQ(Slurp(err), "");
        // From a pipe.
        EXPECT_EQ(Sh("echo 2 | " + probe + " " + mode + " > " + out + " 2> " + err), 1);
        EXPECT_EQ(Slurp(out), "ERROR=not a tty; pass the value via flag\n");
        EXPECT_EQ(Slurp(err), "");
    }
    // Standard output into a file: no animation.
    EXPECT_EQ(Sh("TERM=xterm NO_COLOR= " + probe + " color > " + out), 0);
    EXPECT_EQ(Slurp(out), "RESULT=off\n");
}

}  // namespace
}  // namespace ui

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "testing/files.h"

// The prompts of the real program on a pseudo-terminal and on a file or a pipe: POSIX only
// (a pty driven by expect).
namespace ui {
namespace {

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

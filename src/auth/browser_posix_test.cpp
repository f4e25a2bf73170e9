/*
 * Runs OpenURL against real child processes, with shell scripts in a temporary bin/ standing in
 * for browsers and launchers. The fake environment names them through BROWSER and PATH. Recorder
 * scripts leave their arguments and stream targets in files of the scratch directory, which Args
 * and Read load once OpenURL has returned. That order relies on a script ending within OpenURL's
 * wait, so the recorders do little; the long-running case shortens the wait and ends its process
 * itself.
 */
#include "auth/browser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "testing/fake_system.h"
#include "testing/files.h"

namespace auth {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using ::testing::ElementsAre;

// A scratch directory with a bin/ of launcher scripts; PATH of the environment given to
// OpenURL is that bin/ alone, so no real launcher of the machine can be reached.
class OpenURLTest : public ::testing::Test {
  protected:
    // Without a temporary directory the set-up stops here; an empty dir would put bin/ into the
    // working directory.
    void SetUp() override {
        ASSERT_FALSE(tmp.path().empty());
        fs::create_directory(dir / "bin");
        env.Set("PATH", (dir / "bin").string());
    }

    // name is joined to bin/ and may climb out of it, as "../Rec Tool/rec" does. The stream is a
    // temporary, closed at the end of its statement: Linux refuses to execute a file that is still
    // open for writing.
    void Script(const std::string& name, const std::string& body) {
        auto path = dir / "bin" / name;
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(path, fs::perms::owner_all);
    }

    // A launcher that records its arguments (NUL-terminated) and where its standard
    // streams point.
    void Recorder(const std::string& name) {
        // $$ stays the script's own pid inside $(...), so fd 1 there is the script's stdout and
        // not the substitution's pipe. The targets are read before any output is redirected. NUL
        // ends each argument because no argument can contain one, so blanks and newlines survive.
        auto out = (dir / (name + ".args")).string();
        Script(name,
               "fds=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n"
               "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" +
                   out +
                   "'\n"
                   "echo \"$fds\" > '" +
                   out +
                   ".fds'\n"
                   "echo noise; echo noise >&2");
    }

    // A file that was never written gives an empty list, so a launcher that did not run shows up
    // as a plain mismatch.
    std::vector<std::string> Args(const std::string& name) {
        std::ifstream in(dir / (name + ".args"), std::ios::binary);
        std::vector<std::string> args;
        std::string a;
        while (std::getline(in, a, '\0')) args.push_back(a);
        return args;
    }

    std::string Read(const fs::path& p) {
        std::ifstream in(p);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    // Must precede dir, which is initialized from its path.
    testkit::TempDir tmp{"vantyx-browser"};
    fs::path dir = tmp.path();
    sys::FakeEnv env;
};

TEST_F(OpenURLTest, BrowserGetsTheURLAsOneUnexpandedArgument) {
    Recorder("rec");
    // If a shell parsed this URL, ";touch" would create pwned and "$(touch ...)" pwned2. The
    // doubled blank in BROWSER below must not yield an empty argument either.
    const std::string url = "https://app.test/auth/cli/x y?a='1'&b=\"2\";touch " +
                            (dir / "pwned").string() + ";$(touch " + (dir / "pwned2").string() +
                            ")`id`";
    env.Set("BROWSER", "rec --new-window  -x");
    EXPECT_FALSE(OpenURL(env, url));
    EXPECT_THAT(Args("rec"), ElementsAre("--new-window", "-x", url));
    EXPECT_FALSE(fs::exists(dir / "pwned"));
    EXPECT_FALSE(fs::exists(dir / "pwned2"));
    EXPECT_EQ(Read(dir / "rec.args.fds"), "/dev/null\n/dev/null\n/dev/null\n");
}

TEST_F(OpenURLTest, BrowserListIsTriedInOrder) {
    Recorder("second");
    Recorder("third");
    // Four entries: a program that is not found, an empty one, one that succeeds, and one that
    // must therefore not run.
    env.Set("BROWSER", "missing::second:third");
    EXPECT_FALSE(OpenURL(env, "https://app.test/a"));
    EXPECT_THAT(Args("second"), ElementsAre("https://app.test/a"));
    EXPECT_FALSE(fs::exists(dir / "third.args"));
}

TEST_F(OpenURLTest, ProgramPathsWithBlanksQuotedOrWhole) {
    fs::create_directory(dir / "Rec Tool");
    auto rec = (dir / "Rec Tool" / "rec").string();
    Script("../Rec Tool/rec", "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" +
                                  (dir / "rec.args").string() + "'");
    for (const std::string& browser : {rec, "\"" + rec + "\"", "  \"" + rec + "\" --new  "}) {
        SCOPED_TRACE(browser);
        // Drops the previous round's record, so a round that starts nothing cannot pass on old
        // arguments.
        fs::remove(dir / "rec.args");
        env.Set("BROWSER", browser);
        EXPECT_FALSE(OpenURL(env, "https://app.test/q"));
        if (browser.ends_with("--new  ")) {
            EXPECT_THAT(Args("rec"), ElementsAre("--new", "https://app.test/q"));
        } else {
            EXPECT_THAT(Args("rec"), ElementsAre("https://app.test/q"));
        }
    }
}

TEST_F(OpenURLTest, EveryBrowserThatCannotStartIsNoted) {
    Script("fail", "exit 3");
    Recorder("xdg-open");
    env.Set("BROWSER", "missing:fail");
    std::vector<std::string> notes;
    // No error in the end, since xdg-open succeeds, yet both failed entries were noted, in list
    // order.
    EXPECT_FALSE(
        OpenURL(env, "https://app.test/n", [&](const std::string& n) { notes.push_back(n); }));
    EXPECT_THAT(notes, ElementsAre("Could not start the browser named in BROWSER: exec: "
                                   "\"missing\": executable file not found in $PATH",
                                   "Could not start the browser named in BROWSER: fail: exit "
                                   "status 3"));
    EXPECT_THAT(Args("xdg-open"), ElementsAre("https://app.test/n"));
}

TEST_F(OpenURLTest, PlatformLauncherWithoutBrowser) {
    Recorder("xdg-open");
    EXPECT_FALSE(OpenURL(env, "https://app.test/b"));
    EXPECT_THAT(Args("xdg-open"), ElementsAre("https://app.test/b"));
}

TEST_F(OpenURLTest, FailingBrowserFallsBackToThePlatformLauncher) {
    Script("fail", "exit 3");
    Recorder("xdg-open");
    env.Set("BROWSER", "fail");
    EXPECT_FALSE(OpenURL(env, "https://app.test/c"));
    EXPECT_THAT(Args("xdg-open"), ElementsAre("https://app.test/c"));
}

// No xdg-open script exists here, so the fallback fails as well and the first failure is what
// comes back: "fail" gives its exit status 3, not the missing xdg-open.
TEST_F(OpenURLTest, Failures) {
    Script("fail", "exit 3");
    Script("killed", "kill -9 $$");
    // Lacks the execute bit. Looked up by name it counts as not found; named by its full path it
    // is "permission denied".
    auto notexec = dir / "bin" / "notexec";
    std::ofstream(notexec) << "#!/bin/sh\n";
    fs::permissions(notexec, fs::perms::owner_read | fs::perms::owner_write);
    struct Case {
        std::optional<std::string> browser;
        std::string error;
    };
    std::vector<Case> cases = {
        {std::nullopt, "exec: \"xdg-open\": executable file not found in $PATH"},
        {"", "exec: \"xdg-open\": executable file not found in $PATH"},
        {"nope --flag", "exec: \"nope\": executable file not found in $PATH"},
        {"fail", "fail: exit status 3"},
        {"killed", "killed: terminated by signal 9"},
        {"notexec", "exec: \"notexec\": executable file not found in $PATH"},
        {"/nonexistent/prog",
         "exec: \"/nonexistent/prog\": stat /nonexistent/prog: no such file or directory"},
        {notexec.string(), "exec: \"" + notexec.string() + "\": permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.browser.value_or("(unset)"));
        if (c.browser) {
            env.Set("BROWSER", *c.browser);
        } else {
            env.Unset("BROWSER");
        }
        EXPECT_EQ(OpenURL(env, "https://app.test/d").Text(), c.error);
    }
}

TEST_F(OpenURLTest, NoPathFindsNothing) {
    env.Unset("PATH");
    EXPECT_EQ(OpenURL(env, "https://app.test/e").Text(),
              "exec: \"xdg-open\": executable file not found in $PATH");
}

TEST_F(OpenURLTest, RelativePathEntryIsNotUsed) {
    Recorder("rel");
    env.Set("PATH", "bin");
    env.Set("BROWSER", "rel");
    auto cwd = fs::current_path();
    // "bin" now resolves to the directory holding rel, so the refusal is not a mere failure to
    // find it. The working directory belongs to the whole process and is restored before any
    // check.
    fs::current_path(dir);
    auto err = OpenURL(env, "https://app.test/f");
    fs::current_path(cwd);
    EXPECT_EQ(err.Text(),
              "exec: \"rel\": cannot run executable found relative to current directory");
    EXPECT_FALSE(fs::exists(dir / "rel.args"));
}

TEST_F(OpenURLTest, LongRunningLauncherCountsAsOpened) {
    auto pidfile = dir / "pid";
    // The pid is written to a side file and renamed, so pidfile is complete as soon as it exists.
    // exec keeps the pid, so the kill below hits the sleep itself. The 50 ms wait may end before
    // the script has written anything, hence the loop.
    Script("browser", "echo $$ > '" + pidfile.string() + ".tmp'; mv '" + pidfile.string() +
                          ".tmp' '" + pidfile.string() + "'; exec sleep 60");
    env.Set("BROWSER", "browser");
    EXPECT_FALSE(OpenURL(env, "https://app.test/g", 50ms));
    // Clean up the stand-in browser; it was not waited for.
    for (int i = 0; i < 5000 && !fs::exists(pidfile); ++i) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(fs::exists(pidfile));
    pid_t pid = std::stoi(Read(pidfile));
    EXPECT_EQ(::kill(pid, SIGKILL), 0);
}

}  // namespace
}  // namespace auth

// The end of a run as main sees it, where nothing else shows it: the last resort for what a
// command lets escape, and the update check that cannot start.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

#include "cmd/root.h"
#include "testing/command_harness.h"

namespace cmd {
namespace {

// A seam that throws: what a bug or a library would let escape from a command.
class ThrowingHost final : public sys::Host {
  public:
    explicit ThrowingHost(std::function<void()> raise) : raise_(std::move(raise)) {}
    std::string AccountHome() const override { return ""; }
    base::Result<std::string> ExecutablePath() const override { return base::Fail("none"); }
    std::string SystemRoot() const override { return ""; }
    bool StartedByExplorer() const override {
        raise_();
        return false;
    }

  private:
    std::function<void()> raise_;
};

class ThrowingEnv final : public sys::Env {
  public:
    std::optional<std::string> Lookup(std::string_view) const override {
        throw std::runtime_error("boom \x1b[2J");
    }
};

TEST(EntryTest, WhatEscapesIsALineAndExitCodeOneNeverAnAbort) {
    const struct {
        const char* name;
        std::function<void()> raise;
        std::string err;
    } cases[] = {
        {"out of memory", [] { throw std::bad_alloc(); }, "out of memory\n"},
        {"a standard exception, its text made safe",
         [] { throw std::system_error(std::make_error_code(std::errc::io_error), "start\x07"); },
         "internal error: start\\a: " + std::make_error_code(std::errc::io_error).message() + "\n"},
        {"anything else", [] { throw 7; }, "internal error\n"},
    };
    for (const auto& c : cases) {
        sys::FakeSystem fake;
        ThrowingHost host(c.raise);
        Session s(sys::System{fake.in, fake.out, fake.err, fake.env, fake.clock, fake.wd,
                              fake.browser, host, fake.interrupts, fake.files});
        auto r = harness::RunMain(s, {"--version"}, fake.out, fake.err);
        EXPECT_EQ(r.code, 1) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        // Whatever was under way may still hold the seams: main ends without unwinding.
        EXPECT_TRUE(Main(s, {"--version"}).seamsInUse) << c.name;
    }
}

TEST(EntryTest, AnExceptionFromInsideACommandIsCaughtToo) {
    sys::FakeSystem fake;
    ThrowingEnv env;
    Session s(sys::System{fake.in, fake.out, fake.err, env, fake.clock, fake.wd, fake.browser,
                          fake.host, fake.interrupts, fake.files});
    auto r = harness::RunMain(s, {"status"}, fake.out, fake.err);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "internal error: boom \\x1b[2J\n");
}

void noThread(std::function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}
void noMemory(std::function<void()>) {
    throw std::bad_alloc();
}

TEST(EntryTest, AnUpdateCheckThatCannotStartLeavesNoCheck) {
    for (TaskStarter start : {noThread, noMemory}) {
        harness::Harness h;
        h.Run({"--version"});
        Session& s = h.last();
        h.sys.env.Unset("VANTYX_NO_UPDATE_CHECK");
        startBackgroundUpdateCheck(s, h.configPath(), start);
        EXPECT_FALSE(s.updateCheck);
        EXPECT_FALSE(PrintUpdateNoticeIfAny(s, std::chrono::hours(1))) << "nothing to wait for";
        // A started one is what the run waits for.
        startBackgroundUpdateCheck(s, h.configPath(), [](std::function<void()>) {});
        EXPECT_TRUE(s.updateCheck);
        EXPECT_TRUE(PrintUpdateNoticeIfAny(s, std::chrono::milliseconds(1)));
    }
}

}  // namespace
}  // namespace cmd

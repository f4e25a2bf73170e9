#pragma once
// In-process harness for command tests: fake seams, a temporary home with its own
// config path and working directory, and one call that runs a command line.

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cmd/root.h"
#include "sys/interrupt.h"
#include "testing/fake_system.h"
#include "testing/files.h"

namespace cmd::harness {

struct RunResult {
    std::string out;
    std::string err;
    int code = 0;
    base::Error error;
    // The root's pre-run hook completed: its last step, the clean-up after an upgrade on
    // Windows, asked for the executable's path (only upgrade asks too, after the hook).
    bool hookRan = false;
    bool interrupted = false;  // Ctrl-C was pressed and a command watched it
};

// Runs a command line (without the program name) through the program's entry, as main
// does, in session s whose streams are out and err, which start empty.
inline RunResult RunMain(Session& s, const std::vector<std::string>& args, sys::FakeOut& out,
                         sys::FakeOut& err) {
    out.Clear();
    err.Clear();
    const Ending end = Main(s, args);
    RunResult r;
    r.error = end.error;
    r.code = end.code;
    r.interrupted = end.interrupted;
    r.out = out.str();
    r.err = err.str();
    return r;
}

using sys::FakeInterrupts;

// A clock that passes time on to the fake clock and presses Ctrl-C at the start of the
// nth sleep (never with 0), so that a test stops a command in the middle of a wait.
class InterruptingClock final : public sys::Clock {
  public:
    InterruptingClock(sys::FakeClock& inner, FakeInterrupts& ints, int atSleep)
        : inner_(inner), ints_(ints), at_(atSleep) {}
    std::chrono::system_clock::time_point Now() const override { return inner_.Now(); }
    base::SteadyTime SteadyNow() const override { return inner_.SteadyNow(); }
    bool Sleep(const base::Context& ctx, base::Duration d) override {
        if (++sleeps_ == at_) ints_.Fire();
        return inner_.Sleep(ctx, d);
    }
    // Counts sleeps afresh and presses Ctrl-C at the nth one.
    void InterruptAt(int atSleep) {
        at_ = atSleep;
        sleeps_ = 0;
    }

  private:
    sys::FakeClock& inner_;
    FakeInterrupts& ints_;
    int at_;
    std::atomic<int> sleeps_ = 0;  // a background update check sleeps on its own thread
};

class Harness {
  public:
    Harness() : tmp_("vantyx-cmd-test"), root_(tmp_.path()) {
        std::filesystem::create_directories(workdir());
        sys.env.Set("VANTYX_CONFIG", configPath());
        sys.env.Set("HOME", root_ + testkit::NativePath("/home"));
        // Command tests never ask the real release host (update_check_test turns it on).
        sys.env.Set("VANTYX_NO_UPDATE_CHECK", "1");
        sys.wd.Set(workdir());
    }
    std::string root() const { return root_; }
    std::string configPath() const { return root_ + testkit::NativePath("/config/config.yml"); }
    std::string workdir() const { return root_ + testkit::NativePath("/work"); }

    void WriteFile(const std::string& path, const std::string& content) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }
    std::string ReadFile(const std::string& path) const {
        std::ifstream f(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    void WriteConfig(const std::string& yaml) { WriteFile(configPath(), yaml); }

    // Runs one command line (without the program name) in a fresh session, through the
    // program's entry as main does. An interrupted command prints no error line: the real
    // program then ends by the signal (code 130 here).
    RunResult Run(const std::vector<std::string>& args) {
        interrupts = FakeInterrupts();
        clock_.InterruptAt(interruptAtSleep_);
        interruptAtSleep_ = 0;
        last_ =
            std::make_unique<Session>(sys::System{sys.in, sys.out, sys.err, sys.env, clock_, sys.wd,
                                                  sys.browser, sys.host, interrupts, sys.files});
        sys.host.executable_asked = 0;
        RunResult r = RunMain(*last_, args, sys.out, sys.err);
        r.hookRan = sys.host.executable_asked > 0;
        return r;
    }

    // The time every command of this harness sees: Advance or Set it, read sleeps().
    sys::FakeClock& clock() { return sys.clock; }
    // Presses Ctrl-C at the start of the nth sleep of the next Run (1 for the first); the
    // harness's interrupts start unpressed, with no watches, at every Run.
    void InterruptAtSleep(int n) { interruptAtSleep_ = n; }

    // The session of the last Run (its resolved options).
    const Session& last() const { return *last_; }
    Session& last() { return *last_; }

    sys::FakeSystem sys;
    // Ctrl-C for the commands that watch it (deploy --wait, logs --follow).
    FakeInterrupts interrupts;

  private:
    testkit::TempDir tmp_;
    std::string root_;
    int interruptAtSleep_ = 0;
    InterruptingClock clock_{sys.clock, interrupts, 0};
    std::unique_ptr<Session> last_;
};

}  // namespace cmd::harness

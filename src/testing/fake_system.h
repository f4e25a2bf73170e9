#pragma once
// Fakes of the seams for in-process tests: captured output, scripted input, a map
// environment, a clock that never really sleeps, a fixed working directory, a browser
// that records what it was asked to open and interrupts pressed on demand.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sys/atomic_file.h"
#include "sys/sys.h"

namespace sys {

class FakeOut final : public OutStream {
  public:
    explicit FakeOut(bool terminal = false) : terminal_(terminal) {}
    base::Error Write(std::string_view data) override;
    bool IsTerminal() const override { return terminal_; }
    void SetTerminal(bool t) { terminal_ = t; }
    // Everything written so far. Thread-safe (a spinner may write from its own thread).
    std::string str() const;
    // How many Write calls arrived (output that must come in one piece checks this).
    int writes() const;
    void Clear();
    // Makes every later Write fail with this error.
    void FailWith(base::Error e);

  private:
    mutable std::mutex mu_;
    std::string buf_;
    bool terminal_;
    base::Error fail_;
    int writes_ = 0;
};

class FakeIn final : public InStream {
  public:
    explicit FakeIn(std::string input = "", bool terminal = false)
        : input_(std::move(input)), terminal_(terminal) {}
    Line ReadLine() override;
    bool IsTerminal() const override { return terminal_; }
    void SetTerminal(bool t) { terminal_ = t; }
    void SetInput(std::string input) { input_ = std::move(input), pos_ = 0; }

  private:
    std::string input_;
    size_t pos_ = 0;
    bool terminal_;
};

class FakeEnv final : public Env {
  public:
    FakeEnv() = default;
    FakeEnv(std::initializer_list<std::pair<const std::string, std::string>> vars) : vars_(vars) {}
    std::optional<std::string> Lookup(std::string_view name) const override;
    void Set(const std::string& name, std::string value) { vars_[name] = std::move(value); }
    void Unset(const std::string& name) { vars_.erase(name); }

  private:
    std::map<std::string, std::string, std::less<>> vars_;
};

// Time moves only when someone sleeps (or Advance is called), on both clocks alike. Sleep
// returns at once.
class FakeClock final : public Clock {
  public:
    FakeClock();
    std::chrono::system_clock::time_point Now() const override;
    base::SteadyTime SteadyNow() const override;
    bool Sleep(const base::Context& ctx, base::Duration d) override;
    void Advance(base::Duration d);
    // Steps the wall clock alone, as a correction of the system's clock does.
    void Set(std::chrono::system_clock::time_point t);
    // Every duration passed to Sleep, in order.
    std::vector<base::Duration> sleeps() const;

  private:
    mutable std::mutex mu_;
    std::chrono::system_clock::time_point now_;
    base::SteadyTime steady_;
    std::vector<base::Duration> sleeps_;
};

class FakeWorkdir final : public Workdir {
  public:
    explicit FakeWorkdir(std::string dir = "/") : dir_(std::move(dir)) {}
    base::Result<std::string> Getwd() const override;
    void Set(std::string dir) { dir_ = std::move(dir), err_ = {}; }
    void FailWith(base::Error e) { err_ = std::move(e); }

  private:
    std::string dir_;
    base::Error err_;
};

class FakeBrowser final : public Browser {
  public:
    base::Error Open(const std::string& url, const Notes& note) override;
    void FailWith(base::Error e) { err_ = std::move(e); }
    std::vector<std::string> opened;

  private:
    base::Error err_;
};

// A host whose account home and executable path are what the test sets; without an
// executable path, asking for it fails (so nothing acts on the test program itself).
class FakeHost final : public Host {
  public:
    std::string AccountHome() const override { return home; }
    base::Result<std::string> ExecutablePath() const override;
    bool StartedByExplorer() const override { return explorer; }
    std::string SystemRoot() const override { return root; }
    std::string home;
    std::string exe;
    bool explorer = false;
    // How often ExecutablePath was asked.
    mutable std::atomic<int> executable_asked{0};
    std::string root;  // none: the machine's own package records are never read
};

// Writes to the real file system, except for the steps fault fails: it is asked before
// each step (see AtomicWriter::StepFault) and may look at the files as they are then.
class FakeAtomicWriter final : public AtomicWriter {
  public:
    std::function<int(std::string_view step)> fault;

  protected:
    int StepFault(std::string_view step) const override { return fault ? fault(step) : 0; }
};

// Ctrl-C on demand: Fire() acts as the signal's watching thread would.
class FakeInterrupts final : public Interrupts {
  public:
    std::unique_ptr<InterruptWatch> Watch(std::function<void()> cb) override;
    bool Interrupted() const override { return fired; }
    void EndByInterrupt() override { ended = true; }
    // Presses Ctrl-C; nothing happens while no command watches.
    void Fire();
    int watches = 0;  // how often a command began to watch
    bool fired = false;
    bool ended = false;  // the run ended as an interrupted program does

  private:
    std::function<void()> cb_;
};

// All fakes together; sys() hands out a System pointing at them.
struct FakeSystem {
    FakeIn in;
    FakeOut out;
    FakeOut err;
    FakeEnv env;
    FakeClock clock;
    FakeWorkdir wd;
    FakeBrowser browser;
    FakeHost host;
    FakeAtomicWriter files;
    FakeInterrupts interrupts;

    System sys() { return System{in, out, err, env, clock, wd, browser, host, interrupts, files}; }
};

}  // namespace sys

/*
 * Backs the command tests' system seams with in-memory state, so that the test decides a run's
 * output, input, time and interrupts. Output and clock methods lock their object's mutex, since a
 * command may call them from a second thread; the input, environment and working directory fakes
 * take no lock. Failures are stored beforehand and handed back by later calls.
 */
#include "testing/fake_system.h"

namespace sys {

base::Error FakeOut::Write(std::string_view data) {
    std::lock_guard<std::mutex> lock(mu_);
    // Counted before the failure check, so a refused write shows in writes() but not in str().
    ++writes_;
    if (fail_) return fail_;
    buf_.append(data);
    return {};
}

std::string FakeOut::str() const {
    std::lock_guard<std::mutex> lock(mu_);
    return buf_;
}

int FakeOut::writes() const {
    std::lock_guard<std::mutex> lock(mu_);
    return writes_;
}

void FakeOut::Clear() {
    std::lock_guard<std::mutex> lock(mu_);
    // The write count and a stored failure survive this.
    buf_.clear();
}

void FakeOut::FailWith(base::Error e) {
    std::lock_guard<std::mutex> lock(mu_);
    fail_ = std::move(e);
}

Line FakeIn::ReadLine() {
    Line line;
    // With "a\nb" the calls give "a\n", then "b" with eof, then "" with eof.
    while (pos_ < input_.size()) {
        char c = input_[pos_++];
        line.text += c;
        if (c == '\n') return line;
    }
    line.eof = true;
    return line;
}

std::optional<std::string> FakeEnv::Lookup(std::string_view name) const {
    auto it = vars_.find(name);
    if (it == vars_.end()) return std::nullopt;
    return it->second;
}

FakeClock::FakeClock()
    // 2026-01-02T03:04:05Z: a fixed, recognisable start (and a day of uptime).
    : now_(std::chrono::system_clock::time_point(std::chrono::seconds(1767323045))),
      steady_(std::chrono::hours(24)) {}

std::chrono::system_clock::time_point FakeClock::Now() const {
    std::lock_guard<std::mutex> lock(mu_);
    return now_;
}

base::SteadyTime FakeClock::SteadyNow() const {
    std::lock_guard<std::mutex> lock(mu_);
    return steady_;
}

bool FakeClock::Sleep(const base::Context& ctx, base::Duration d) {
    // A context already done leaves no entry in sleeps() and moves no time.
    if (ctx.Done()) return true;
    std::lock_guard<std::mutex> lock(mu_);
    sleeps_.push_back(d);
    // Held at the clock's end, as the real clock's wait is: a Retry-After of a century
    // must not wrap around to before 1677.
    if (d > base::Duration::zero()) {
        // A zero or negative wait is recorded above but never turns the clocks back.
        now_ = base::SaturatingAdd(now_, d);
        steady_ = base::SaturatingAdd(steady_, d);
    }
    return false;
}

void FakeClock::Advance(base::Duration d) {
    std::lock_guard<std::mutex> lock(mu_);
    now_ = base::SaturatingAdd(now_, d);
    steady_ = base::SaturatingAdd(steady_, d);
}

void FakeClock::Set(std::chrono::system_clock::time_point t) {
    std::lock_guard<std::mutex> lock(mu_);
    now_ = t;
}

std::vector<base::Duration> FakeClock::sleeps() const {
    std::lock_guard<std::mutex> lock(mu_);
    return sleeps_;
}

base::Result<std::string> FakeWorkdir::Getwd() const {
    if (err_) return base::Fail(err_);
    return dir_;
}

base::Error FakeBrowser::Open(const std::string& url, const Notes&) {
    // Recorded even when the call then reports a failure.
    opened.push_back(url);
    return err_;
}

base::Result<std::string> FakeHost::ExecutablePath() const {
    // Counted before the empty check, because the harness reads it to learn that the pre-run hook
    // finished, even with no path set.
    ++executable_asked;
    if (exe.empty()) return base::Fail("no executable path in this test");
    return exe;
}

std::unique_ptr<InterruptWatch> FakeInterrupts::Watch(std::function<void()> cb) {
    ++watches;
    cb_ = std::move(cb);
    struct W : InterruptWatch {
        FakeInterrupts* f;
        explicit W(FakeInterrupts* f) : f(f) {}
        // Ending the watch empties the callback slot, so the fake must outlive it.
        ~W() override { f->cb_ = nullptr; }
    };
    return std::make_unique<W>(this);
}

void FakeInterrupts::Fire() {
    if (!cb_) return;
    // Set before the callback runs, so that Interrupted() is already true inside it.
    fired = true;
    cb_();
}

}  // namespace sys

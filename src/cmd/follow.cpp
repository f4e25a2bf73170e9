#include "cmd/follow.h"

#include <optional>

#include "ui/sanitize.h"
#include "ui/spinner.h"

namespace cmd {
namespace {

using TimePoint = std::chrono::system_clock::time_point;

// Log output is written in pieces of about this size, so that a long log neither makes
// one write per line nor a second copy of itself.
constexpr size_t kLogBatch = 64 * 1024;

std::optional<api::Deployment> findDeployment(const api::List<api::Deployment>& list,
                                              std::string_view id) {
    if (!list) return std::nullopt;
    for (const auto& d : *list) {
        if (d.ID == id) return d;
    }
    return std::nullopt;
}

// The deadline of a follow, fixed once at its start; polls are due every kPollInterval.
class Poller {
  public:
    Poller(sys::Clock& clock, base::Duration timeout)
        : clock_(clock),
          deadline_(clock.Now() + std::chrono::duration_cast<TimePoint::duration>(timeout)) {}

    // Starts a poll, or fails with "context deadline exceeded" when the deadline passed.
    base::Error Begin() {
        start_ = clock_.Now();
        return start_ > deadline_ ? base::ErrDeadlineExceeded() : base::Error();
    }

    // Waits for the next poll. When it would come after the deadline, waits only until
    // the deadline and fails then: no poll is made past it.
    base::Error Next(const base::Context& ctx) {
        if (start_ + kPollInterval <= deadline_) return waitForNextPoll(ctx, clock_, start_);
        auto left = deadline_ - clock_.Now();
        if (left > TimePoint::duration::zero() && clock_.Sleep(ctx, left)) return ctx.Err();
        if (auto err = ctx.Err()) return err;
        return base::ErrDeadlineExceeded();
    }

  private:
    sys::Clock& clock_;
    TimePoint deadline_;
    TimePoint start_{};
};

// The log as far as it was printed; prints what is new since the last look.
class LogFollower {
  public:
    LogFollower(const Follow& f, sys::OutStream& w) : f_(f), w_(w) {}

    // A failing log request is left for the next poll; a failing write is returned.
    base::Error PrintNew() {
        auto lines = f_.client.GetDeploymentLogs(f_.ctx, f_.appID, f_.deploymentID);
        if (!lines) return {};
        if (!*lines) {
            printed_ = 0;
            return {};
        }
        auto err = printLogLines(w_, **lines, printed_);
        printed_ = (*lines)->size();
        return err;
    }

  private:
    const Follow& f_;
    sys::OutStream& w_;
    size_t printed_ = 0;
};

}  // namespace

bool isTerminalStatus(std::string_view status) {
    return status == "available" || status == "failed" || status == "expired";
}

base::Error printLogLines(sys::OutStream& w, const std::vector<api::DeploymentLogLine>& lines,
                          size_t printed) {
    std::string batch;
    for (size_t i = printed; i < lines.size(); ++i) {
        batch += ui::SanitizeLog(lines[i].Body);
        batch += '\n';
        if (batch.size() >= kLogBatch) {
            if (auto err = w.Write(batch)) return err;
            batch.clear();
        }
    }
    if (batch.empty()) return {};
    return w.Write(batch);
}

base::Error waitForNextPoll(const base::Context& ctx, sys::Clock& clock, TimePoint pollStart) {
    auto left = pollStart + kPollInterval - clock.Now();
    if (left <= TimePoint::duration::zero()) return ctx.Err();
    if (clock.Sleep(ctx, left)) return ctx.Err();
    return {};
}

base::Result<api::Deployment> streamDeploymentWithLogs(const Follow& f, base::Duration timeout,
                                                       sys::OutStream& logs,
                                                       sys::OutStream& status) {
    Poller poll(f.clock, timeout);
    LogFollower log(f, logs);
    std::string shown;  // the last status announced
    for (;;) {
        if (auto err = poll.Begin()) return base::Fail(err);
        if (auto err = log.PrintNew()) return base::Fail(err);
        ASSIGN_OR_RETURN(auto list, f.client.ListDeployments(f.ctx, f.appID, kPollLimit));
        if (auto d = findDeployment(list, f.deploymentID)) {
            // An empty status is never announced, and does not make the next one repeat.
            if (!d->Status.empty() && d->Status != shown) {
                shown = d->Status;
                if (auto err = status.Write("\u2500\u2500 status: " + ui::Sanitize(shown) +
                                            " \u2500\u2500\n")) {
                    return base::Fail(err);
                }
            }
            if (isTerminalStatus(d->Status)) {
                if (auto err = log.PrintNew()) return base::Fail(err);
                return *d;
            }
        }
        if (auto err = poll.Next(f.ctx)) return base::Fail(err);
    }
}

base::Result<api::Deployment> waitForDeployment(const Follow& f, base::Duration timeout,
                                                sys::OutStream& spinnerOut, bool animate) {
    auto spinner = ui::NewSpinner(spinnerOut, "Waiting for deployment\u2026", animate);
    spinner->Start();
    struct StopOnExit {
        ui::Spinner& s;
        ~StopOnExit() { s.Stop(); }
    } stopper{*spinner};

    Poller poll(f.clock, timeout);
    for (;;) {
        if (auto err = poll.Begin()) return base::Fail(err);
        ASSIGN_OR_RETURN(auto list, f.client.ListDeployments(f.ctx, f.appID, kPollLimit));
        if (auto d = findDeployment(list, f.deploymentID)) {
            spinner->Update("Waiting for deployment #" + std::to_string(d->DeployNumber) + " (" +
                            ui::Sanitize(d->Status) + ")\u2026");
            if (isTerminalStatus(d->Status)) return *d;
        }
        if (auto err = poll.Next(f.ctx)) return base::Fail(err);
    }
}

InterruptScope::InterruptScope(Session& s, const base::Context& parent) : s_(s), ctx_(parent) {
    auto [ctx, cancel] = base::Context::WithCancel(parent);
    ctx_ = ctx;
    cancel_ = cancel;
    if (s_.interrupts) watch_ = s_.interrupts->Watch(cancel_);
}

InterruptScope::~InterruptScope() {
    watch_.reset();  // joins the watching thread before the context goes
    cancel_();
}

bool InterruptScope::interrupted() const {
    return s_.interrupts && s_.interrupts->Interrupted() && ctx_.Done();
}

}  // namespace cmd

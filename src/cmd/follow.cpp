#include "cmd/follow.h"

#include <optional>
#include <tuple>
#include <utility>

#include "api/log_lines.h"
#include "base/sanitize.h"

namespace cmd {
namespace {

// Log output is written in pieces of about this size, so that a long log neither makes
// one write per line nor a second copy of itself.
constexpr size_t kLogBatch = 64 * 1024;

std::optional<api::Deployment> findDeployment(const api::List<api::Deployment>& list,
                                              std::string_view id) {
    for (const auto& d : api::Items(list)) {
        if (d.ID == id) return d;
    }
    return std::nullopt;
}

// The deadline of a follow, fixed once at its start on the monotonic clock (a step of the
// wall clock neither ends a follow early nor draws it out); a poll, then kPollInterval of
// rest.
class Poller {
  public:
    Poller(const base::Context& parent, sys::Clock& clock, base::Duration timeout)
        : parent_(parent),
          clock_(clock),
          deadline_(base::SaturatingAdd(clock.SteadyNow(), timeout)) {
        // The caller's context, ended at the deadline too, so that no request and no wait
        // inside the follow (a Retry-After, a log endpoint that never answers) outlives it.
        std::tie(ctx_, cancel_) = base::Context::WithTimeout(parent, timeout);
    }
    ~Poller() { cancel_(); }
    Poller(const Poller&) = delete;
    Poller& operator=(const Poller&) = delete;

    // The context of every request of the follow.
    const base::Context& ctx() const { return ctx_; }

    // Starts a poll, or fails with "context deadline exceeded" when the deadline passed.
    base::Error Begin() {
        return clock_.SteadyNow() > deadline_ ? base::ErrDeadlineExceeded() : base::Error();
    }

    // Rests after a poll. When the rest would end after the deadline, waits only until
    // the deadline and fails then: no poll is made past it.
    base::Error Next() {
        const base::Duration left = deadline_ - clock_.SteadyNow();
        if (left >= kPollInterval) return Ended(waitForNextPoll(ctx_, clock_));
        if (left > base::Duration::zero() && clock_.Sleep(ctx_, left)) return Ended(ctx_.Err());
        if (auto err = parent_.Err()) return err;
        return base::ErrDeadlineExceeded();
    }

    // err as the follow reports it: whatever its own deadline cut short (a request, a
    // wait) ends the follow with the plain "context deadline exceeded".
    base::Error Ended(base::Error err) const {
        if (err && !parent_.Done() && base::Is(ctx_.Err(), base::ErrDeadlineExceeded()))
            return base::ErrDeadlineExceeded();
        return err;
    }

  private:
    const base::Context& parent_;
    sys::Clock& clock_;
    base::SteadyTime deadline_;
    base::Context ctx_ = base::Context::Background();
    base::Context::CancelFunc cancel_;
};

}  // namespace

bool isTerminalStatus(std::string_view status) {
    return status == "available" || status == "failed" || status == "expired";
}

base::Error LogTail::Poll(const base::Context& ctx, bool ignoreFetchErrors) {
    std::string batch;
    base::Error writeErr;
    auto flush = [&] {
        // Once the follow was stopped (Ctrl-C), nothing more reaches the output.
        if (!batch.empty()) writeErr = ctx.Done() ? ctx.Err() : w_.Write(batch);
        batch.clear();
        return writeErr;
    };
    auto length = api::ForEachDeploymentLogLine(
        c_, ctx, app_, dep_, [&](size_t i, const api::DeploymentLogLine& line) -> base::Error {
            if (i < printed_) return {};
            batch += base::SanitizeLog(line.Body);
            batch += '\n';
            return batch.size() >= kLogBatch ? flush() : base::Error();
        });
    if (writeErr) return writeErr;
    if (!length) return ignoreFetchErrors ? base::Error() : length.error();
    if (auto err = flush()) return err;
    printed_ = length->value_or(0);
    return {};
}

base::Error waitForNextPoll(const base::Context& ctx, sys::Clock& clock) {
    if (clock.Sleep(ctx, kPollInterval)) return ctx.Err();
    return {};
}

base::Result<api::Deployment> streamDeploymentWithLogs(const Follow& f, base::Duration timeout,
                                                       ui::IOStreams& io) {
    Poller poll(f.ctx, f.clock, timeout);
    const base::Context& ctx = poll.ctx();
    LogTail log(f.client, f.appID, f.deploymentID, io.Out());
    std::string shown;  // the last status announced
    for (;;) {
        if (auto err = poll.Begin()) return base::Fail(err);
        if (auto err = log.Poll(ctx, true)) return base::Fail(poll.Ended(err));
        auto list = f.client.ListDeployments(ctx, f.appID, kPollLimit);
        if (!list) return base::Fail(poll.Ended(list.error()));
        if (auto d = findDeployment(*list, f.deploymentID)) {
            // An empty status is never announced, and does not make the next one repeat.
            if (!d->Status.empty() && d->Status != shown) {
                shown = d->Status;
                if (auto err = io.Note("\u2500\u2500 status: " + base::Sanitize(shown) +
                                       " \u2500\u2500\n")) {
                    return base::Fail(err);
                }
            }
            if (isTerminalStatus(d->Status)) {
                if (auto err = log.Poll(ctx, true)) return base::Fail(poll.Ended(err));
                return *d;
            }
        }
        if (auto err = poll.Next()) return base::Fail(err);
    }
}

base::Result<api::Deployment> waitForDeployment(const Follow& f, base::Duration timeout,
                                                ui::IOStreams& io) {
    auto progress = io.StartProgress("Waiting for deployment\u2026");

    Poller poll(f.ctx, f.clock, timeout);
    for (;;) {
        if (auto err = poll.Begin()) return base::Fail(err);
        auto list = f.client.ListDeployments(poll.ctx(), f.appID, kPollLimit);
        if (!list) return base::Fail(poll.Ended(list.error()));
        if (auto d = findDeployment(*list, f.deploymentID)) {
            progress.Update("Waiting for deployment #" + std::to_string(d->DeployNumber) + " (" +
                            base::Sanitize(d->Status) + ")\u2026");
            if (isTerminalStatus(d->Status)) return *d;
        }
        if (auto err = poll.Next()) return base::Fail(err);
    }
}

InterruptScope::InterruptScope(Session& s, const base::Context& parent) : s_(s), ctx_(parent) {
    auto [ctx, cancel] = base::Context::WithCancel(parent);
    ctx_ = ctx;
    cancel_ = cancel;
    watch_ = s_.sys.interrupts.Watch(cancel_);
}

InterruptScope::~InterruptScope() {
    watch_.reset();  // joins the watching thread before the context goes
    cancel_();
}

bool InterruptScope::interrupted() const {
    return s_.sys.interrupts.Interrupted() && ctx_.Done();
}

}  // namespace cmd

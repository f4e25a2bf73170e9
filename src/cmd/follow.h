#pragma once
// Following a deployment: polling its status (and log) until it ends, shared by
// `deploy --wait` and `deployments logs --follow`.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.h"
#include "base/context.h"
#include "base/error.h"
#include "cmd/session.h"
#include "sys/sys.h"
#include "ui/io_streams.h"

namespace cmd {

inline constexpr base::Duration kPollInterval = std::chrono::seconds(2);
inline constexpr int64_t kPollLimit = 10;  // deployments listed per poll

// "available", "failed" and "expired", byte for byte.
bool isTerminalStatus(std::string_view status);

// What a follower works with besides the client: the clock it polls on and its context.
struct Follow {
    const base::Context& ctx;
    sys::Clock& clock;
    const api::Client& client;
    std::string appID;
    std::string deploymentID;
};

// Streams the deployment's new log lines to standard output and a "── status: %s ──" note
// at each change of state, until it is terminal (its record as last listed) or the
// time-out passes ("context deadline exceeded"). The time-out bounds every request and
// wait of the follow. A failing log request is tried again at the next poll; a failing
// listing ends the follow.
base::Result<api::Deployment> streamDeploymentWithLogs(const Follow& f, base::Duration timeout,
                                                       ui::IOStreams& io);

// Same, but with progress shown whose text carries the number and status.
base::Result<api::Deployment> waitForDeployment(const Follow& f, base::Duration timeout,
                                                ui::IOStreams& io);

// The log of one deployment as far as it was printed to w.
class LogTail {
  public:
    LogTail(const api::Client& c, std::string appID, std::string deploymentID, sys::OutStream& w)
        : c_(c), app_(std::move(appID)), dep_(std::move(deploymentID)), w_(w) {}

    // Fetches the whole log and prints, in order, the lines past the printed count (bodies
    // made safe for a terminal); the count then becomes the log's length, also when it
    // shrank. A failed fetch prints nothing and changes nothing: its error is returned,
    // or ignored with ignoreFetchErrors. A failed write is always returned.
    base::Error Poll(const base::Context& ctx, bool ignoreFetchErrors);

  private:
    const api::Client& c_;
    std::string app_;
    std::string dep_;
    sys::OutStream& w_;
    size_t printed_ = 0;
};

// The rest between two polls: kPollInterval after the last one ended, so that a slow
// server gets its rest too. The context's error when it ends first.
base::Error waitForNextPoll(const base::Context& ctx, sys::Clock& clock);

// While alive, Ctrl-C cancels ctx() at once.
class InterruptScope {
  public:
    InterruptScope(Session& s, const base::Context& parent);
    ~InterruptScope();
    InterruptScope(const InterruptScope&) = delete;
    InterruptScope& operator=(const InterruptScope&) = delete;

    const base::Context& ctx() const { return ctx_; }
    // Whether the follow ended because of Ctrl-C.
    bool interrupted() const;

  private:
    Session& s_;
    base::Context ctx_;
    base::Context::CancelFunc cancel_;
    std::unique_ptr<sys::InterruptWatch> watch_;
};

}  // namespace cmd

/*
 * Registers the deploy command, which asks the API for a new deployment and, on request, follows
 * it to its end. newDeployCmd binds the flags to the options held by the command, and runDeploy
 * turns them into the create request once the application is known. Without --wait the run ends
 * after the created line; with it, follow either streams the logs or just waits, and the last
 * status decides between success and an error. IDs and statuses from the server pass through
 * Sanitize before they are printed.
 */
#include <chrono>

#include "base/sanitize.h"
#include "cmd/commands.h"
#include "cmd/follow.h"
#include "cmd/run.h"

namespace cmd {
namespace {

struct DeployOptions {
    std::string imageTag;
    std::string redeploy;
    bool last = false;
    bool wait = false;
    bool noLogs = false;
    base::Duration waitTimeout = std::chrono::minutes(20);
};

// A text that a POSIX shell reads back as the same single word.
std::string shellWord(std::string_view s) {
    // An empty word has to be quoted: '' stays a word, where nothing at all would vanish from the
    // command line.
    bool plain = !s.empty();
    for (char c : s) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '_' || c == '.' || c == ':' || c == '@' || c == '+';
        if (!ok) plain = false;
    }
    if (plain) return std::string(s);
    std::string out = "'";
    // Nothing can be escaped inside single quotes, so a quote closes the word, adds an escaped
    // quote and reopens it: a'b becomes 'a'\''b'.
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Follows the new deployment to its end; Ctrl-C stops at once and says how to resume.
base::Result<api::Deployment> follow(Run& r, const DeployOptions& o, const api::Deployment& dep) {
    // The follow runs on this scope's context, so the scope is made first and has to outlive f.
    InterruptScope scope(r.s, r.ctx);
    Follow f{scope.ctx(), r.s.sys.clock, r.client, r.appID, dep.ID};
    auto final = o.noLogs ? waitForDeployment(f, o.waitTimeout, r.io)
                          : streamDeploymentWithLogs(f, o.waitTimeout, r.io);
    // Stopped by Ctrl-C, even when the end came in at the same moment: nothing more on
    // standard output.
    if (scope.interrupted()) {
        (void)r.io.Note("Stopped following deployment #" + std::to_string(dep.DeployNumber) +
                        "; it goes on. Resume with: vantyx deployments logs --deployment " +
                        shellWord(base::Sanitize(dep.ID)) + " --follow\n");
        return base::Fail(base::ErrCanceled());
    }
    return final;
}

base::Error runDeploy(Session& s, DeployOptions& o, cli::Command& cmd, const cli::Args&) {
    ASSIGN_OR_RETURN(Run r, withApp(s, cmd));
    api::DeploymentCreateParams params{
        .DeploymentID = o.redeploy, .ImageTag = o.imageTag, .LastDeployment = o.last};
    ASSIGN_OR_RETURN(auto dep, r.client.CreateDeployment(r.ctx, r.appID, params));
    // Written before the follow starts, so the ID is on standard output even if the wait later
    // times out or is interrupted.
    if (auto err = r.out.Write("Deployment #" + std::to_string(dep.DeployNumber) + " created (" +
                               base::Sanitize(dep.ID) + "), status=" + base::Sanitize(dep.Status) +
                               "\n")) {
        return err;
    }
    if (!o.wait) return {};
    ASSIGN_OR_RETURN(auto final, follow(r, o, dep));
    if (auto err = r.out.Write("Deployment #" + std::to_string(final.DeployNumber) +
                               " finished: " + base::Sanitize(final.Status) + "\n")) {
        return err;
    }
    // The finished line is already out at this point, so a script gets the status as well as the
    // failing exit code.
    if (final.Status == "failed" || final.Status == "expired") {
        return base::Error::New("deployment did not succeed");
    }
    return {};
}

}  // namespace

std::unique_ptr<cli::Command> newDeployCmd(Session& s) {
    auto c = leafCommand<DeployOptions>(s, "deploy", "Trigger a new deployment for an application",
                                        runDeploy);
    // The flags write through this pointer into the command object, which keeps its heap address
    // when the unique_ptr is returned.
    auto* o = &c->opts;
    c->long_help =
        "Triggers a deployment for the application linked via vantyx.yml. Override\n"
        "with --app <id|name> or VANTYX_APP_ID.\n"
        "\n"
        "With --wait, the command streams the deployment's build/release logs until\n"
        "the deployment reaches a terminal state (available / failed / expired).\n"
        "Pass --no-logs to suppress log streaming and fall back to a spinner.";
    auto& f = c->Flags();
    f.String(&o->imageTag, "image-tag", "", "Image tag (for prebuilt_image apps)");
    f.String(&o->redeploy, "redeploy", "", "Redeploy an existing deployment by ID");
    f.Bool(&o->last, "last", false, "Redeploy the most recent deployment");
    f.Bool(&o->wait, "wait", false, "Poll until the deployment reaches a terminal state");
    f.Bool(&o->noLogs, "no-logs", false,
           "With --wait, don't stream build/release logs (show a spinner instead)");
    f.Duration(&o->waitTimeout, "wait-timeout", std::chrono::minutes(20),
               "Maximum time to wait when --wait is set");
    return c;
}

}  // namespace cmd

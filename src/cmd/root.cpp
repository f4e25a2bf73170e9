/*
 * Builds the command tree, settles the global options before a command runs and turns the
 * resulting error into an exit code. Execute answers a lone --version directly; otherwise it calls
 * newRoot and runs the tree, whose pre-run hook fills the session options and starts the update
 * check before the command itself. The flags write straight into those options, and the hook only
 * fills what they left empty. An error on the way back passes through explainAPIURL, and ExitCode
 * later classifies it by searching its chain.
 */
#include "cmd/root.h"

#include <new>

#include <fmt/format.h>

#include "api/client.h"
#include "base/sanitize.h"
#include "cmd/commands.h"
#include "ui/output.h"
#include "updater/updater.h"
#include "version/version.h"

namespace cmd {

std::string userAgent() {
    return std::string("vantyx-cli/") + version::Version + " (" + version::OS() + "/" +
           version::Arch() + ")";
}

std::string plainUserAgent() {
    return std::string("vantyx-cli/") + version::Version;
}

namespace {

base::Error persistentPreRun(Session& s, const cli::Command& cmd) {
    s.io.SetNoColor(s.noColor);
    // Commands carrying this annotation go on with default settings when the configuration cannot
    // be loaded; for the others the load error ends the run.
    if (auto e = resolveGlobalOptions(
            s, cmd.annotations.contains(std::string(kRunsWithUnreadableConfig))))
        return e;
    updater::CleanupWindowsLeftover(s.sys.host);
    // Runs after the options are resolved because it needs configPath. A failed resolve returns
    // earlier, so no check is started for it.
    startBackgroundUpdateCheck(s, s.opts.configPath);
    return {};
}

}  // namespace

base::Error resolveGlobalOptions(Session& s, bool configMayFail) {
    auto& o = s.opts;
    const sys::Env& env = s.sys.env;

    auto cfg = config::Load(env, s.sys.host);
    if (cfg) {
        o.config = std::move(*cfg);
        o.configPath = o.config.Path();
    } else {
        // Without even a path there is nothing a command could replace.
        auto path = config::DefaultPath(env, s.sys.host);
        // The load error is reported even when the missing path is the reason for giving up.
        if (!configMayFail || !path) return base::Wrap("load config", cfg.error());
        o.config = config::Config();
        o.config.APIURL = std::string(config::DefaultAPIURL);
        o.configPath = *path;
        // Kept rather than dropped, so that a command allowed to continue can still tell that
        // these settings are defaults.
        o.configLoadError = base::Wrap("load config", cfg.error());
    }

    // configMayFail does not extend to the link file: one that cannot be parsed stops the run
    // either way. Having no link file is fine and leaves projectFile empty.
    auto pf = config::DiscoverProjectFile(s.sys.wd);
    if (!pf) return base::Wrap("load vantyx.yml", pf.error());
    o.projectFile = std::move(*pf);

    // Each branch also records where the URL came from, which explainAPIURL quotes when the URL
    // turns out unusable. The two must be set together.
    if (!o.apiURL.empty()) {
        o.apiURLFrom = "the --api-url flag";
    } else if (auto v = env.Get("VANTYX_API_URL"); !v.empty()) {
        o.apiURL = v;
        o.apiURLFrom = "the environment variable VANTYX_API_URL";
    } else if (!o.config.APIURL.empty()) {
        o.apiURL = o.config.APIURL;
        o.apiURLFrom = "api_url in " + base::ShownPath(o.configPath);
    } else {
        o.apiURL = std::string(config::DefaultAPIURL);
        o.apiURLFrom = "the built-in default";
    }
    if (o.token.empty()) {
        if (auto v = env.Get("VANTYX_API_TOKEN"); !v.empty()) {
            o.token = v;
        } else {
            o.token = o.config.APIToken;
        }
    }
    // Only flag and environment are merged here. The link file and the active project are left to
    // the resolvers, which need to tell an explicit choice from a stored one.
    if (o.app.empty()) o.app = env.Get("VANTYX_APP_ID");
    if (o.project.empty()) o.project = env.Get("VANTYX_PROJECT_ID");
    return {};
}

constexpr std::string_view kRootName = "vantyx";

// The flags hold pointers into s.opts and the hook captures s by reference, so the session must
// outlive the returned tree.
std::unique_ptr<cli::Command> newRoot(Session& s) {
    auto root = std::make_unique<cli::Command>(std::string(kRootName));
    root->short_help =
        "Manage Vantyx applications, deployments and projects from the command line.";
    root->long_help =
        "The vantyx CLI lets humans and AI coding tools manage Vantyx applications, "
        "deployments, env vars, projects and domains via the public API.";
    root->version = version::String();

    auto& pf = root->PersistentFlags();
    auto& o = s.opts;
    // The empty defaults matter: resolveGlobalOptions reads an empty string as "flag not given"
    // and moves on to the environment.
    pf.String(&o.apiURL, "api-url", "", "Override API base URL (env VANTYX_API_URL)");
    pf.String(&o.token, "token", "", "API token (env VANTYX_API_TOKEN); overrides config");
    pf.String(&o.project, "project", "",
              "Project UUID or name; overrides vantyx.yml and active project");
    pf.String(&o.app, "app", "",
              "Application UUID or name; overrides vantyx.yml (env VANTYX_APP_ID)");
    pf.String(&o.output, "output", "table", "Output format: table or json");
    pf.Bool(&s.noColor, "no-color", false, "Disable ANSI colors in output");

    root->persistent_pre_run = [&s](cli::Command& cmd, const cli::Args&) {
        return persistentPreRun(s, cmd);
    };

    root->AddCommand(newLoginCmd(s));
    root->AddCommand(newLogoutCmd(s));
    root->AddCommand(newWhoamiCmd(s));
    root->AddCommand(newProjectsCmd(s));
    root->AddCommand(newAppsCmd(s));
    root->AddCommand(newDeployCmd(s));
    root->AddCommand(newDeploymentsCmd(s));
    root->AddCommand(newEnvCmd(s));
    root->AddCommand(newDomainsCmd(s));
    root->AddCommand(newLinkCmd(s));
    root->AddCommand(newUnlinkCmd(s));
    root->AddCommand(newStatusCmd(s));
    root->AddCommand(newUpgradeCmd(s));
    addCompletionCommands(s, *root);
    return root;
}

// A request that could not even be formed from the API URL says what the URL needs and
// where it was set, since the transport's own text ("unsupported protocol scheme") does
// not.
static base::Error explainAPIURL(const Session& s, base::Error err) {
    // Rewrites the error only if the request could not be formed and the URL itself fails the
    // check; with a valid URL the cause lies elsewhere and the error stays as it is.
    if (!base::Is(err, net::ErrInvalidRequest()) || s.opts.apiURL.empty() ||
        !net::CheckURL(s.opts.apiURL))
        return err;
    // The cause is wrapped, not replaced, so tests with base::Is and base::As still find it.
    return base::Wrap(
        fmt::format("API URL {} from {} cannot be used (it needs http:// or "
                    "https:// followed by a host, e.g. {})",
                    base::Quote(s.opts.apiURL), s.opts.apiURLFrom, config::DefaultAPIURL),
        err);
}

base::Error Execute(Session& s, const std::vector<std::string>& args) {
    // `vantyx --version` is what scripts and tools run first and most: it answers, with the
    // tree's own text, without building the tree (a quarter of the pages its start-up touches).
    if (args.size() == 1 && args[0] == "--version") {
        return s.io.Out().Write(cli::VersionLine(kRootName, version::String()));
    }
    // Memory running out anywhere in a command (a huge listing, say) ends it with an error
    // like any other, not with an abort.
    try {
        auto root = newRoot(s);
        return explainAPIURL(
            s, root->Execute(base::Context::Background(), args, s.io.Out(), s.io.ErrOut()));
    } catch (const std::bad_alloc&) {
        return base::ErrOutOfMemory();
    }
}

bool RefuseExplorerStart(Session& s) {
    if (!s.sys.host.StartedByExplorer()) return false;
    (void)s.io.Error(
        "This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n");
    // Waits on the session's clock, so a test can record the five seconds instead of spending
    // them.
    s.sys.clock.Sleep(base::Context::Background(), std::chrono::seconds(5));
    return true;
}

int ExitCode(const base::Error& err) {
    if (!err) return 0;
    // Tested before the deadline, so a chain holding both counts as an API error. A wrapped 403
    // gives 2, a 404 gives 3.
    if (auto* apiErr = base::As<api::APIError>(err)) return apiErr->IsAuth() ? 2 : 3;
    if (base::Is(err, base::ErrDeadlineExceeded())) return 4;
    return 1;
}

}  // namespace cmd

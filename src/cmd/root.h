#pragma once
// The root of the command tree: global options, the pre-run hook that resolves them,
// the exit-code mapping and the entry used by main().

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "cli/command.h"
#include "config/config.h"
#include "sys/interrupt.h"
#include "sys/sys.h"

namespace cmd {

struct UpdateCheckState;

// The resolved process-wide settings, filled once by flag parsing and the pre-run hook.
struct GlobalOptions {
    std::string apiURL;
    std::string apiURLFrom;  // where apiURL came from, for messages ("the --api-url flag", ...)
    std::string token;
    std::string project;
    std::string app;
    std::string output = "table";
    config::Config config;
    std::string configPath;
    std::optional<config::ProjectFile> projectFile;
    // Why the configuration file could not be loaded, for the commands that run anyway
    // (see kRunsWithUnreadableConfig); config then holds the defaults.
    base::Error configLoadError;
};

// The annotation of a command that runs, and may replace the file, when the user
// configuration cannot be loaded: the way out of a broken file is logging in or out.
inline constexpr std::string_view kRunsWithUnreadableConfig = "vantyx:runs-with-unreadable-config";

// One run of the program: the seams it talks through and the settings it resolved.
// main() builds one with the real seams; tests build one with fakes.
struct Session {
    explicit Session(sys::System s) : sys(s) {}

    sys::System sys;
    // Ctrl-C for the commands that follow a deployment; none: they do not watch it.
    sys::Interrupts* interrupts = nullptr;
    GlobalOptions opts;
    bool noColor = false;  // --no-color, handed to the terminal layer by the hook
    bool hookRan = false;  // the pre-run hook completed (tests look at it)
    // The background update check, shared with its task; none until one is started.
    std::shared_ptr<UpdateCheckState> updateCheck;
};

// Fills the global options the flags left empty, in the documented precedence: flag, then
// environment (non-empty only), then file, then default. Loads the configuration and the
// link file; starts nothing and writes nothing. With configMayFail, a configuration that
// cannot be loaded leaves the defaults and its error in configLoadError.
base::Error resolveGlobalOptions(Session& s, bool configMayFail = false);

// Builds the whole command tree bound to the session.
std::unique_ptr<cli::Command> newRoot(Session& s);

// Builds the tree and runs it against args (without the program name) with a
// background context. Returns the error of whatever ran, or none.
base::Error Execute(Session& s, const std::vector<std::string>& args);

// 0 no error; 2 an API error with status 401/403 anywhere in the chain; 3 any other API
// error; 4 an expired deadline; 1 anything else.
int ExitCode(const base::Error& err);

// The user agents of API requests: "vantyx-cli/<version> (<os>/<arch>)" and the plain
// "vantyx-cli/<version>".
std::string userAgent();
std::string plainUserAgent();

// Background update check (started by the hook) and its notice (printed by main).
// VANTYX_NO_UPDATE_CHECK (non-empty) turns it off; VANTYX_RELEASE_URL names the origin.
void startBackgroundUpdateCheck(Session& s, const std::string& configPath);
// Waits up to maxWait for a check that was started (not at all otherwise) and prints its
// notice. Returns true when a check was left running: its task still uses the session's
// seams, so the caller must end the process without destroying them.
bool PrintUpdateNoticeIfAny(Session& s, base::Duration maxWait);

}  // namespace cmd

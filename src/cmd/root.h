#pragma once
// The root of the command tree: the pre-run hook that resolves the global options,
// the exit-code mapping and the entry used by main().

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "cli/command.h"
#include "cmd/session.h"

namespace cmd {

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

// Started by a double click in the file explorer, a console window closes the moment the
// program ends: says to run it from cmd.exe, keeps that on screen for five seconds and
// returns true; the caller then exits with code 1 without parsing anything.
bool RefuseExplorerStart(Session& s);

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

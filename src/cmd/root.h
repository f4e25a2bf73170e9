#pragma once
// The root of the command tree: the pre-run hook that resolves the global options,
// the exit-code mapping and the entry used by main() and the command tests.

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

// How a run of the program ended.
struct Ending {
    int code = 0;              // the exit code
    base::Error error;         // what the command returned; its line is on standard error
    bool interrupted = false;  // stopped by Ctrl-C: ended by EndByInterrupt (code 130)
    // A task may still use the session's seams (an update check past its wait, whatever ran
    // when the last resort caught): the process must end without destroying them.
    bool seamsInUse = false;
};

// The program once its seams are wired, for main() and the tests alike: refuses a start
// from the file explorer, runs the command line (without the program name), ends a run
// that Ctrl-C stopped as an interrupted program, else prints the update notice and the
// error line and maps the error to the exit code. Never throws: whatever escapes is a
// line on standard error and exit code 1, never an abort.
Ending Main(Session& s, const std::vector<std::string>& args);
// The same with the arguments of the process, converted inside the last-resort catch.
Ending Main(Session& s, int argc, char** argv);

// 0 no error; 2 an API error with status 401/403 anywhere in the chain; 3 any other API
// error; 4 an expired deadline; 1 anything else.
int ExitCode(const base::Error& err);

// Started by a double click in the file explorer, a console window closes the moment the
// program ends: says to run it from cmd.exe, keeps that on screen for five seconds and
// returns true; Main then ends with code 1 without parsing anything.
bool RefuseExplorerStart(Session& s);

// The user agents of API requests: "vantyx-cli/<version> (<os>/<arch>)" and the plain
// "vantyx-cli/<version>".
std::string userAgent();
std::string plainUserAgent();

// Runs task on a thread of its own that nobody joins; throws when no thread can be had
// (std::system_error) or no memory (std::bad_alloc).
using TaskStarter = void (*)(std::function<void()> task);
void StartDetached(std::function<void()> task);

// Background update check (started by the hook) and its notice (printed by Main).
// VANTYX_NO_UPDATE_CHECK (non-empty) turns it off; VANTYX_RELEASE_URL names the origin.
// Whatever fails while it starts (no thread, no memory) leaves the run without a check,
// the command unchanged.
void startBackgroundUpdateCheck(Session& s, const std::string& configPath,
                                TaskStarter start = StartDetached);
// Waits up to maxWait for a check that was started (not at all otherwise) and prints its
// notice. Returns true when a check was left running: its task still uses the session's
// seams, so the caller must end the process without destroying them.
bool PrintUpdateNoticeIfAny(Session& s, base::Duration maxWait);

}  // namespace cmd

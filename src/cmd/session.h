#pragma once
// One run of the program: the seams it talks through and the settings it resolved. Every
// command is built against a Session; the root (root.h) fills it.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "config/config.h"
#include "sys/sys.h"
#include "ui/io_streams.h"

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
    explicit Session(sys::System s) : sys(s), io(sys) {}

    sys::System sys;
    // The standard streams as commands use them: results to io.Out(), everything else for
    // the person through io (never sys.err).
    ui::IOStreams io;
    GlobalOptions opts;
    bool noColor = false;  // --no-color, handed to io by the hook
    // The background update check, shared with its task; none until one is started.
    std::shared_ptr<UpdateCheckState> updateCheck;
};

}  // namespace cmd

/*
 * Builds a list of commands from BROWSER and the platform's launcher, then runs them in turn with
 * the URL appended until one succeeds. Each program name is resolved against the given
 * environment's PATH before it is started and watched for a limited time. Where the platform names
 * no launcher command, the shell's handler is the last resort.
 */
#include "auth/browser.h"

#include <fmt/format.h>

#include <string_view>
#include <vector>

#include "sys/process.h"

namespace auth {
namespace {

using namespace std::chrono_literals;

// xdg-open and its kind hand the URL over and exit within a moment.
constexpr base::Duration kLauncherWait = 3s;

using Command = std::vector<std::string>;

// The parts are views into the text behind s, which must outlive them. "a::b" gives three parts
// with keep_empty and two without.
std::vector<std::string_view> Split(std::string_view s, char sep, bool keep_empty) {
    std::vector<std::string_view> out;
    for (;;) {
        size_t i = s.find(sep);
        auto part = s.substr(0, i);
        if (keep_empty || !part.empty()) out.push_back(part);
        if (i == std::string_view::npos) return out;
        s.remove_prefix(i + 1);
    }
}

std::vector<Command> Commands(const sys::Env& env) {
    std::vector<Command> cmds;
    // Held in a local because the entries point into it; the words are copied into each Command.
    const std::string browser = env.Get("BROWSER");
    for (auto entry : Split(browser, sys::kListSeparator, false)) {
        Command c;
        for (auto word : Split(entry, ' ', false)) c.emplace_back(word);
        // An entry of spaces alone has no words and is dropped, since Launch reads cmd[0].
        if (!c.empty()) cmds.push_back(std::move(c));
    }
    if (auto launcher = sys::URLLauncher(); !launcher.empty()) cmds.push_back(std::move(launcher));
    return cmds;
}

base::Error ExecError(const std::string& name, std::string_view why) {
    return base::Error::New(fmt::format("exec: {}: {}", base::Quote(name), why));
}

// Resolves name the way a shell would, but against env's PATH.
base::Result<std::string> LookPath(const sys::Env& env, const std::string& name) {
    if (sys::HasDirSeparator(name)) {
        if (auto why = sys::WhyNotExecutable(name); !why.empty())
            return base::Fail(ExecError(name, why));
        return name;
    }
    const std::string dirs = env.Get("PATH");
    // Empty entries are kept because they stand for the current directory: they become "./name"
    // and are refused below if such a program exists.
    for (auto dir : Split(dirs, sys::kListSeparator, true)) {
        std::string path = dir.empty() ? "./" + name : std::string(dir) + "/" + name;
        // A file that cannot be executed is passed over, so the search may end in "not found". A
        // relative match ends the search at once, even if a later directory holds the program.
        if (!sys::WhyNotExecutable(path).empty()) continue;
        // A relative PATH entry would run whatever the current directory holds.
        if (!sys::IsAbsolutePath(path)) {
            return base::Fail(
                ExecError(name, "cannot run executable found relative to current directory"));
        }
        return path;
    }
    return base::Fail(ExecError(name, "executable file not found in $PATH"));
}

// Starts the command with the URL as its last argument and standard streams on
// /dev/null, so the launcher cannot draw over the terminal.
base::Error Launch(const sys::Env& env, const Command& cmd, const std::string& url,
                   base::Duration wait) {
    auto path = LookPath(env, cmd[0]);
    if (!path) return path.error();

    Command args = cmd;
    args.push_back(url);
    auto ended = sys::StartAndWait(*path, args, wait);
    if (!ended) return ended.error();
    // No outcome means the program was still running when the wait ran out, which counts as
    // success.
    if (!*ended) return {};
    if ((*ended)->signal != 0) {
        return base::Error::New(
            fmt::format("{}: terminated by signal {}", cmd[0], (*ended)->signal));
    }
    if ((*ended)->exit_code != 0) {
        return base::Error::New(fmt::format("{}: exit status {}", cmd[0], (*ended)->exit_code));
    }
    return {};
}

}  // namespace

base::Error OpenURL(const sys::Env& env, const std::string& url, base::Duration wait) {
    base::Error first;
    for (const auto& cmd : Commands(env)) {
        auto err = Launch(env, cmd, url, wait);
        if (!err) return {};
        if (!first) first = err;
    }
    if (sys::URLLauncher().empty()) {
        auto err = sys::OpenURLWithShell(url);
        if (!err) return {};
        if (!first) first = err;
    }
    // By now the launcher or the shell handler has failed, so first is set.
    return first;
}

base::Error OpenURL(const sys::Env& env, const std::string& url) {
    return OpenURL(env, url, kLauncherWait);
}

base::Error SystemBrowser::Open(const std::string& url) {
    return OpenURL(env_, url);
}

}  // namespace auth

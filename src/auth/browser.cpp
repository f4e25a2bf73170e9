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

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// One BROWSER entry as a program and its arguments. Program paths hold blanks on Windows
// ("C:\Program Files\..."): a quoted first word is the program, and so is an entry that as
// a whole names a file.
Command ParseEntry(std::string_view entry) {
    entry = TrimBlanks(entry);
    Command c;
    if (entry.starts_with('"')) {
        const size_t close = entry.find('"', 1);
        if (close != std::string_view::npos) {
            c.emplace_back(entry.substr(1, close - 1));
            entry.remove_prefix(close + 1);
        }
    } else if (entry.find(' ') != std::string_view::npos && sys::HasDirSeparator(entry) &&
               sys::WhyNotExecutable(std::string(entry)).empty()) {
        c.emplace_back(entry);
        return c;
    }
    for (auto word : Split(entry, ' ', false)) c.emplace_back(word);
    return c;
}

// The BROWSER entries, then the system's launcher.
std::vector<Command> Commands(const sys::Env& env) {
    std::vector<Command> cmds;
    const std::string browser = env.Get("BROWSER");
    for (auto entry : Split(browser, sys::kListSeparator, false)) {
        if (Command c = ParseEntry(entry); !c.empty() && !c[0].empty())
            cmds.push_back(std::move(c));
    }
    return cmds;
}

base::Error ExecError(const std::string& name, std::string_view why) {
    return base::Error::New(fmt::format("exec: {}: {}", base::Quote(name), why));
}

// Resolves name the way a shell would, but against env's PATH.
base::Result<std::string> LookPath(const sys::Env& env, const std::string& name) {
    const std::string pathext = env.Get("PATHEXT");
    if (sys::HasDirSeparator(name)) {
        std::string why;
        for (const std::string& path : sys::ExecutableCandidates(name, pathext)) {
            std::string w = sys::WhyNotExecutable(path);
            if (w.empty()) return path;
            if (why.empty()) why = std::move(w);
        }
        return base::Fail(ExecError(name, why));
    }
    const std::string dirs = env.Get("PATH");
    for (auto dir : Split(dirs, sys::kListSeparator, true)) {
        const std::string base = dir.empty() ? "./" + name : std::string(dir) + "/" + name;
        for (const std::string& path : sys::ExecutableCandidates(base, pathext)) {
            if (!sys::WhyNotExecutable(path).empty()) continue;
            // A relative PATH entry would run whatever the current directory holds.
            if (!sys::IsAbsolutePath(path)) {
                return base::Fail(
                    ExecError(name, "cannot run executable found relative to current directory"));
            }
            return path;
        }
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

base::Error OpenURL(const sys::Env& env, const std::string& url, base::Duration wait,
                    const sys::Browser::Notes& note) {
    base::Error first;
    for (const auto& cmd : Commands(env)) {
        auto err = Launch(env, cmd, url, wait);
        if (!err) return {};
        if (note) note(std::string(kBrowserNotePrefix) + err.Text());
        if (!first) first = err;
    }
    if (auto launcher = sys::URLLauncher(); !launcher.empty()) {
        auto err = Launch(env, launcher, url, wait);
        if (!err) return {};
        if (!first) first = err;
    } else {
        auto err = sys::OpenURLWithShell(url);
        if (!err) return {};
        if (!first) first = err;
    }
    return first;
}

base::Error OpenURL(const sys::Env& env, const std::string& url, const sys::Browser::Notes& note) {
    return OpenURL(env, url, kLauncherWait, note);
}

base::Error SystemBrowser::Open(const std::string& url, const Notes& note) {
    return OpenURL(env_, url, note);
}

}  // namespace auth

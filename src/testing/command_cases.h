#pragma once
// Table-driven command tests: each case is one command line run in a fresh Harness
// against the shared stub API, with its canned replies, files and input, and the exact
// output, error text and exit code it must give.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "testing/command_harness.h"
#include "testing/http_fake.h"

namespace cmd::harness {

inline const std::string kNotLoggedIn =
    "not logged in. Run `vantyx login` (or set --token / VANTYX_API_TOKEN)\n";

// A logged-in configuration with an active project (the API URL comes from the
// environment the runner sets).
inline const std::string kLoggedIn =
    "api_token: tok\nactive_project_id: proj-1\nactive_project_name: Web\n";

// "METHOD path" (with or without the query) and the replies it gives in turn. Every reply
// must be asked for.
using Routes = std::vector<std::pair<std::string, std::vector<testkit::HttpFake::Reply>>>;

struct Case {
    std::string name;
    std::vector<std::string> args;
    Routes api = {};
    std::string config = kLoggedIn;  // empty: no configuration file
    std::string link = {};           // vantyx.yml in the working directory; empty: none
    std::map<std::string, std::string> files = {};  // below the working directory: content
    std::map<std::string, std::string> env = {};
    std::string cwd = {};   // where to run, below the working directory; empty: there
    std::string in = {};    // standard input
    bool terminal = false;  // standard input is a terminal
    // Expected texts; "{work}" stands for the working directory, "{config}" for the
    // configuration's path.
    std::string out = {};
    std::string err = {};
    int code = 0;
    // "METHOD path" of every request, in order, followed by " body" where it has one;
    // unset: not checked.
    std::optional<std::vector<std::string>> requests = std::nullopt;
    // Further checks on the files the command left behind.
    std::function<void(const Harness&)> after = nullptr;
};

// "METHOD path" -> one reply.
inline std::pair<std::string, std::vector<testkit::HttpFake::Reply>> Reply(std::string key,
                                                                           std::string body,
                                                                           int status = 200) {
    return {std::move(key), {{status, std::move(body)}}};
}

// Without a token the command fails before any request.
inline Case NotLoggedIn(std::vector<std::string> args) {
    return Case{.name = "not logged in",
                .args = std::move(args),
                .config = "api_url: http://127.0.0.1:1\n",
                .err = kNotLoggedIn,
                .code = 1,
                .requests = std::vector<std::string>{}};
}

// The API refusing the one request the command makes: its message, exit code 2 for an
// authentication status, 3 for any other.
inline Case Refused(std::vector<std::string> args, std::string key, int status, std::string message,
                    std::string link = "") {
    return Case{.name = "API " + std::to_string(status) + " on " + key,
                .args = std::move(args),
                .api = {{key, {{status, R"({"error":")" + message + R"("})"}}}},
                .link = std::move(link),
                .err = "API " + std::to_string(status) + ": " + message + "\n",
                .code = status == 401 || status == 403 ? 2 : 3};
}

// No --app, no VANTYX_APP_ID and no link file: the command fails before any request.
inline Case NoApplication(std::vector<std::string> args) {
    return Case{.name = "no application context",
                .args = std::move(args),
                .err =
                    "no application context. Pass --app <id|name>, set VANTYX_APP_ID, or run "
                    "`vantyx link` in this directory\n",
                .code = 1,
                .requests = std::vector<std::string>{}};
}

// A vantyx.yml naming a project and an application.
inline std::string LinkFile(const std::string& project, const std::string& projectName,
                            const std::string& app, const std::string& appName = "") {
    std::string y = "version: 1\nproject:\n    id: " + project + "\n";
    if (!projectName.empty()) y += "    name: " + projectName + "\n";
    y += "app:\n    id: " + app + "\n";
    if (!appName.empty()) y += "    name: " + appName + "\n";
    return y;
}

// "METHOD path[ body]" of every request the stub received, in order.
inline std::vector<std::string> Sent(const testkit::HttpFake& server) {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) {
        out.push_back(r.method + " " + r.target + (r.body.empty() ? "" : " " + r.body));
    }
    return out;
}

// "{work}" becomes the working directory and "{config}" the configuration's path; a "/"
// after "{work}" becomes the system's separator.
inline std::string WithPaths(std::string text, const Harness& h) {
    const std::string workdir = h.workdir();
    const std::string sep = testkit::NativePath("/");
    for (size_t at = 0; (at = text.find("{work}", at)) != std::string::npos; at += workdir.size()) {
        text.replace(at, 6, workdir);
        if (text.compare(at + workdir.size(), 1, "/") == 0)
            text.replace(at + workdir.size(), 1, sep);
    }
    const std::string config = h.configPath();
    for (size_t at = 0; (at = text.find("{config}", at)) != std::string::npos; at += config.size())
        text.replace(at, 8, config);
    return text;
}

inline void RunCase(testkit::HttpFake& server, const Case& c) {
    SCOPED_TRACE(c.name);
    server.Reset();
    std::set<std::string> scripted;
    for (const auto& [key, replies] : c.api) {
        // A second script for the same route would replace the first one unseen.
        EXPECT_TRUE(scripted.insert(key).second) << key << " is scripted twice";
        server.On(key, replies);
    }
    Harness h;
    h.sys.env.Set("VANTYX_API_URL", server.url());
    for (const auto& [k, v] : c.env) h.sys.env.Set(k, v);
    if (!c.config.empty()) h.WriteConfig(c.config);
    if (!c.link.empty()) h.WriteFile(h.workdir() + "/vantyx.yml", c.link);
    for (const auto& [name, content] : c.files) h.WriteFile(h.workdir() + "/" + name, content);
    h.sys.in.SetInput(c.in);
    h.sys.in.SetTerminal(c.terminal);
    if (!c.cwd.empty()) {
        std::filesystem::create_directories(h.workdir() + testkit::NativePath("/" + c.cwd));
        h.sys.wd.Set(h.workdir() + testkit::NativePath("/" + c.cwd));
    }
    RunResult r = h.Run(c.args);
    EXPECT_EQ(r.out, WithPaths(c.out, h));
    EXPECT_EQ(r.err, WithPaths(c.err, h));
    EXPECT_EQ(r.code, c.code);
    if (c.requests) {
        EXPECT_EQ(Sent(server), *c.requests);
    }
    // A reply the command never asked for is a stale script, or a request that went missing.
    EXPECT_EQ(server.Unused(), std::vector<std::string>{}) << "scripted replies left unused";
    if (c.after) c.after(h);
}

inline void RunCases(const std::vector<Case>& cases) {
    testkit::HttpFake& server = testkit::HttpFake::Plain();
    for (const Case& c : cases) RunCase(server, c);
}

}  // namespace cmd::harness

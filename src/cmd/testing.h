#pragma once
// In-process harness for command tests: fake seams, a temporary home with its own
// config path and working directory, and one call that runs a command line.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cmd/root.h"
#include "sys/fake.h"

namespace cmd::testing {

struct RunResult {
    std::string out;
    std::string err;
    int code = 0;
    base::Error error;
    bool hookRan = false;
};

class Harness {
  public:
    Harness() {
        char tmpl[] = "/tmp/vantyx-cmd-test-XXXXXX";
        root_ = ::mkdtemp(tmpl);
        std::filesystem::create_directories(root_ + "/work");
        sys.env.Set("VANTYX_CONFIG", configPath());
        sys.env.Set("HOME", root_ + "/home");
        // Command tests never ask the real release host (update_check_test turns it on).
        sys.env.Set("VANTYX_NO_UPDATE_CHECK", "1");
        sys.wd.Set(root_ + "/work");
    }
    ~Harness() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    std::string root() const { return root_; }
    std::string configPath() const { return root_ + "/config/config.yml"; }
    std::string workdir() const { return root_ + "/work"; }

    void WriteFile(const std::string& path, const std::string& content) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }
    std::string ReadFile(const std::string& path) const {
        std::ifstream f(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    void WriteConfig(const std::string& yaml) { WriteFile(configPath(), yaml); }

    // Runs one command line (without the program name) in a fresh session, the way main
    // does, except that no update notice is waited for.
    RunResult Run(const std::vector<std::string>& args) {
        sys.out.Clear();
        sys.err.Clear();
        last_ = std::make_unique<Session>(sys.sys());
        base::Error e = Execute(*last_, args);
        RunResult r;
        r.error = e;
        if (e) (void)sys.err.Write(e.Text() + "\n");
        r.out = sys.out.str();
        r.err = sys.err.str();
        r.code = ExitCode(e);
        r.hookRan = last_->hookRan;
        return r;
    }

    // The session of the last Run (its resolved options).
    const Session& last() const { return *last_; }
    Session& last() { return *last_; }

    sys::FakeSystem sys;

  private:
    std::string root_;
    std::unique_ptr<Session> last_;
};

}  // namespace cmd::testing

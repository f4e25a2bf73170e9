#pragma once
// End-to-end harness: runs the real `vantyx` binary against a vantyx-sandbox process,
// each test with a fresh HOME, configuration path and working directory.
//
// This tier holds what only a real process shows: signals and exit by signal, terminals,
// real files, FIFOs and devices, the sandbox flows, libcurl's own handling, completion in
// real shells. A command's output, errors and requests belong in its in-process table
// (src/cmd/<family>_test.cpp), which runs in milliseconds.
//
// A case is a few lines:
//
//   class FollowTest : public e2e::E2E {};
//   TEST_F(FollowTest, CtrlCEndsTheProcessBySigint) {
//       LoginAs();
//       Link(kProdUuid, kProdName, kWebAppId, "web");
//       auto r = Run({"deployments", "logs", "--follow"}, {.sigint_when = "==>"});
//       EXPECT_EQ(r.term_signal, SIGINT);
//   }
//
// Each test suite (fixture class) starts one sandbox; every test resets it to the seed
// (fixtures/default.json in sandbox/) with an empty request log and no faults. The
// sandbox runs with step_ms 0, so deployments are finished by their first listing.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

using Json = nlohmann::ordered_json;

// Values of the sandbox's default seed.
inline constexpr const char* kSeedToken = "vxs_demo_0123456789abcdef0123456789abcdef";
inline constexpr const char* kProdUuid = "5b0e6c1a-3f2d-4c8e-9a71-0d4e2b6f8a13";
inline constexpr const char* kProdName = "Acme Production";
inline constexpr const char* kWebAppId = "0f1e2d3c-4b5a-4697-8877-66554433a201";

struct RunResult {
    std::string out;
    std::string err;
    int code = -1;        // exit status; 128 + signal number when killed
    int term_signal = 0;  // the signal that ended it, 0 when it exited
    bool timed_out = false;
    // From the SIGINT of RunOptions::sigint_when to the end of the process; -1 when none
    // was sent.
    std::chrono::milliseconds sigint_to_exit{-1};
};

struct RunOptions {
    // Variables added to (or, with nullopt, removed from) the test's environment.
    std::map<std::string, std::optional<std::string>> env{};
    std::string cwd{};         // default: the test's working directory
    std::string stdin_text{};  // written to standard input, which is then closed
    std::chrono::milliseconds timeout{60000};
    // Sends SIGINT (once) as soon as this text has appeared on standard output or error.
    std::string sigint_when{};
    int sigint_signal = SIGINT;  // what sigint_when sends (another signal, if set)
    std::string bin{};           // the program to run; default: the vantyx under test
};

// The vantyx binary under test (VANTYX_E2E_BIN points elsewhere, e.g. a sanitizer build).
std::string VantyxBin();

// Runs argv[0] (a path) with exactly the given environment ("NAME=value" entries).
RunResult RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                     const std::string& cwd, const std::string& stdin_text,
                     std::chrono::milliseconds timeout, const std::string& sigint_when = "",
                     int sigint_signal = SIGINT);

// A vantyx-sandbox process, stopped by the destructor. Its admin paths are wrapped here.
class Sandbox {
  public:
    // Starts it with --port 0 --step-ms 0 plus extra_args and waits for its URL.
    static std::unique_ptr<Sandbox> Start(const std::vector<std::string>& extra_args = {});
    ~Sandbox();

    const std::string& url() const { return url_; }
    const std::string& ca_file() const { return ca_file_; }  // with --tls only

    // The requests the sandbox saw (outside "/_sandbox/"), oldest first: objects with
    // "method", "path" (raw), "query" (raw), "headers" (names in lower case), "body",
    // "status" and, when a fault answered, "fault".
    Json Requests();
    void ClearRequests();
    // Adds a fault rule (see sandbox/README.md), e.g. {"path":"/v1/user","status":503}.
    void Fault(const Json& rule);
    // Back to the seed, or to the given fixture; clears the request log and the faults.
    void Reset(const Json& fixture = nullptr);
    void Configure(const Json& settings);  // {"step_ms":…, "page_size":…, "pagination":…}
    void Authorize(const std::string& cli_token);
    void PutRelease(const std::string& name, const std::string& content);
    void DeleteRelease(const std::string& name);
    Json State();

  private:
    Sandbox() = default;
    Json Call(const std::string& method, const std::string& path, const std::string& body,
              int want_status);

    int pid_ = -1;
    int stdin_fd_ = -1;  // the sandbox stops when this closes
    std::string url_;
    std::string ca_file_;
    std::string log_path_;
};

// Renders a bordered table the way vantyx prints one (empty cells as "-").
std::string Table(const std::vector<std::string>& headers,
                  const std::vector<std::vector<std::string>>& rows);

class E2E : public ::testing::Test {
  public:
    static void SetUpTestSuite();
    static void TearDownTestSuite();

  protected:
    void SetUp() override;
    void TearDown() override;

    // Runs build/vantyx with args in the test's environment and working directory.
    RunResult Run(const std::vector<std::string>& args, const RunOptions& opts = {});
    // The environment Run gives the program ("NAME=value" entries).
    std::vector<std::string> Environment(const RunOptions& opts = {}) const;

    Sandbox& sandbox() { return *sandbox_; }
    const std::string& url() const { return sandbox_->url(); }

    // Writes config.yml as `vantyx login` would have: api_url (the sandbox), the token
    // and the active project (pass empty texts to leave any of them out).
    void LoginAs(const std::string& token = kSeedToken, const std::string& project_id = kProdUuid,
                 const std::string& project_name = kProdName);
    void WriteConfig(const std::string& yaml);
    std::string ReadConfig() const;  // "" when there is none
    // Writes vantyx.yml into dir (default: the working directory); returns its path.
    std::string Link(const std::string& project_id, const std::string& project_name,
                     const std::string& app_id, const std::string& app_name,
                     const std::string& dir = "");

    std::string root_;         // the test's temporary directory
    std::string home_;         // HOME
    std::string config_path_;  // VANTYX_CONFIG
    std::string work_dir_;     // working directory of every Run
    std::string browser_log_;  // URLs the stand-in browser visited, one a line

  private:
    static std::unique_ptr<Sandbox> sandbox_;
    static std::string browser_script_;
};

}  // namespace e2e

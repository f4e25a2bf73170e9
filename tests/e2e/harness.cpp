/*
 * Runs the vantyx binary and a sandbox API server as real child processes and hands tests their
 * output, exit code and signal. One sandbox serves a whole suite and is steered over HTTP through
 * its /_sandbox/ paths; SetUp resets it and makes a new home and work directory for each test. Run
 * builds the arguments and environment and passes them to RunProcess, which forks through Spawn
 * and then feeds and drains the pipes in one poll loop. The helpers that write files use paths set
 * in SetUp, so it has to run before them. Sandbox trouble is reported as a test failure, while a
 * command that cannot be started is described in its RunResult.
 */
#include "harness.h"

#include <fcntl.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace e2e {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// A variable that is set but empty counts as unset and gives the fallback.
std::string Env(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

// VANTYX_E2E_SANDBOX points elsewhere (for example at a sanitizer build).
std::string SandboxBin() {
    return Env("VANTYX_E2E_SANDBOX", VANTYX_SANDBOX_BIN);
}

// Makes missing parent directories and replaces an existing file. The stream is a temporary,
// closed at the end of its statement, so the content is written out before the mode changes.
void WriteFile(const std::string& path, const std::string& content, mode_t mode = 0644) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    // An explicit chmod sets exactly this mode whatever the umask: 0755 for the browser script,
    // 0600 for the configuration.
    chmod(path.c_str(), mode);
}

// A file that cannot be opened reads as "", the same as an empty one.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "";
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// mkdtemp overwrites the six X in place, so it gets a writable copy with its own terminating zero.
// The result is "" on failure.
std::string MakeTempDir(const std::string& prefix) {
    std::string tmpl = (fs::temp_directory_path() / (prefix + "XXXXXX")).string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) return "";
    return buf.data();
}

// Two bare descriptors without a destructor: whoever opens the pipe closes each end with CloseFd.
// -1 means not open.
struct Pipe {
    int r = -1;
    int w = -1;
    bool Open() {
        int fds[2];
        // Close-on-exec keeps the original ends out of the new program; only the copies dup2 makes
        // in Spawn survive execve. A child that inherited the write end of its own standard input
        // would never see its end.
        if (pipe2(fds, O_CLOEXEC) != 0) return false;
        r = fds[0];
        w = fds[1];
        return true;
    }
};

// Resetting to -1 makes a second call do nothing and lets the poll loop see which streams are
// still open.
void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// The pointers borrow from v, which must stay alive and unchanged while they are used. The null at
// the end is what execve needs to find the end of the list.
std::vector<char*> CStrings(const std::vector<std::string>& v) {
    std::vector<char*> out;
    for (const std::string& s : v) out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

// fork + execve with the given standard streams; -1 when it could not start.
int Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
          const std::string& cwd, int in, int out, int err) {
    // Built before the fork: a test may have other threads running, and the child of such a
    // process must not allocate memory before execve.
    std::vector<char*> cargv = CStrings(argv);
    std::vector<char*> cenv = CStrings(env);
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // Its own process group, so that whatever it starts can be stopped with it.
        setpgid(0, 0);
        // As a terminal would start it, whatever this test process inherited or set
        // (RunProcess ignores SIGPIPE).
        for (int sig : {SIGINT, SIGQUIT, SIGPIPE}) signal(sig, SIG_DFL);
        // A signal mask survives execve, so a blocked SIGINT would stay blocked in the new program
        // and the interrupt would never arrive.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
        // execve does not search PATH, so argv[0] has to be a path such as /bin/sh.
        execve(cargv[0], cargv.data(), cenv.data());
        // 127 is the shell's code for a command that could not be run. _exit skips the exit
        // handlers and buffered output that the fork copied from the test process.
        _exit(127);
    }
    return pid;
}

// Follows the shell's convention: an exit code stays as it is and death by signal n gives 128 + n,
// so SIGINT (2) becomes 130.
int DecodeStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Stands in for the user's web browser: vantyx starts it with the dashboard URL, and
// fetching that page confirms the login, as clicking through the real page would.
constexpr const char* kBrowserScript = R"(#!/bin/sh
printf '%s\n' "$1" >> "$VANTYX_E2E_BROWSER_LOG"
exec curl -fsS -o /dev/null --max-time 10 ${VANTYX_E2E_CA:+--cacert "$VANTYX_E2E_CA"} "$1"
)";

// Counts UTF-8 code points by skipping continuation bytes, those of the form 10xxxxxx. "é" is the
// two bytes C3 A9 and counts as 1.
size_t Width(const std::string& s) {
    size_t n = 0;
    for (unsigned char ch : s)
        if ((ch & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace

// VANTYX_E2E_BIN, when set and not empty, replaces the path built into the tests.
std::string VantyxBin() {
    return Env("VANTYX_E2E_BIN", VANTYX_BIN);
}

// ---------------------------------------------------------------------------------------

RunResult RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                     const std::string& cwd, const std::string& stdin_text,
                     std::chrono::milliseconds timeout, const std::string& sigint_when,
                     int sigint_signal) {
    signal(SIGPIPE, SIG_IGN);  // a child that exits early must not end the test run
    RunResult res;
    Pipe in, out, err;
    if (!in.Open() || !out.Open() || !err.Open()) {
        res.err = "pipe: " + std::string(std::strerror(errno));
        return res;
    }
    int pid = Spawn(argv, env, cwd, in.r, out.w, err.w);
    // The child has its own copies. If the parent kept the write ends of out and err, its reads
    // would never reach end of file and each run would last until the time-out.
    CloseFd(in.r);
    CloseFd(out.w);
    CloseFd(err.w);
    if (pid < 0) {
        res.err = "fork: " + std::string(std::strerror(errno));
        CloseFd(in.w);
        CloseFd(out.r);
        CloseFd(err.r);
        return res;
    }
    // Input can be larger than a pipe holds. A blocking write to a child that is itself waiting
    // for its output to be read would stop both.
    fcntl(in.w, F_SETFL, O_NONBLOCK);
    size_t written = 0;
    // Without input the child sees end of file at once instead of waiting.
    if (stdin_text.empty()) CloseFd(in.w);

    auto deadline = Clock::now() + timeout;
    std::optional<Clock::time_point> sigint_at;
    // Ends when both output streams reach end of file, that is, once every process holding them
    // has closed them. A helper that inherited them can thus keep the loop going after the command
    // itself has exited.
    while (out.r >= 0 || err.r >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            res.timed_out = true;
            // The negative number addresses the whole process group that the child set up in
            // Spawn.
            kill(-pid, SIGKILL);
            break;
        }
        std::vector<pollfd> fds;
        if (out.r >= 0) fds.push_back({out.r, POLLIN, 0});
        if (err.r >= 0) fds.push_back({err.r, POLLIN, 0});
        if (in.w >= 0) fds.push_back({in.w, POLLOUT, 0});
        // Waits 200 ms at most, or less when the deadline is nearer: with 50 ms left it waits 50.
        // left is positive here, so poll never gets a negative time-out, which would mean forever.
        if (poll(fds.data(), fds.size(), static_cast<int>(std::min<int64_t>(left.count(), 200))) <
            0) {
            if (errno == EINTR) continue;
            break;
        }
        for (const pollfd& p : fds) {
            // Tests for any event, not just POLLIN: a hang-up has to lead to the read that returns
            // 0 and closes the stream.
            if (!p.revents) continue;
            if (p.fd == in.w) {
                ssize_t n = write(in.w, stdin_text.data() + written, stdin_text.size() - written);
                if (n > 0) written += static_cast<size_t>(n);
                // The child closed its input without reading it all. The rest is dropped, which is
                // no error of the run; on EAGAIN the same bytes are tried again in a later round.
                if (n < 0 && errno != EAGAIN) written = stdin_text.size();
                if (written >= stdin_text.size()) CloseFd(in.w);
                continue;
            }
            char buf[8192];
            ssize_t n = read(p.fd, buf, sizeof buf);
            if (n > 0) {
                (p.fd == out.r ? res.out : res.err).append(buf, static_cast<size_t>(n));
                // Searches all the text collected so far, so a marker split over two reads is
                // still found. sigint_at makes sure the signal is sent only once.
                if (!sigint_when.empty() && !sigint_at &&
                    (res.out.find(sigint_when) != std::string::npos ||
                     res.err.find(sigint_when) != std::string::npos)) {
                    sigint_at = Clock::now();
                    // The positive pid signals the command alone, not its group as a terminal's
                    // Ctrl-C would.
                    kill(pid, sigint_signal);
                }
            } else if (n == 0 || errno != EAGAIN) {
                CloseFd(p.fd == out.r ? out.r : err.r);
            }
        }
    }
    CloseFd(in.w);
    CloseFd(out.r);
    CloseFd(err.r);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Taken after waitpid, so the time covers the last output and the exit itself.
    if (sigint_at)
        res.sigint_to_exit =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *sigint_at);
    kill(-pid, SIGKILL);  // leftovers of its process group (a stray browser)
    res.code = DecodeStatus(status);
    // Tells death by a signal from a program that exits with 130 by itself; code is the same for
    // both.
    if (WIFSIGNALED(status)) res.term_signal = WTERMSIG(status);
    return res;
}

// Draws the table a command is expected to print, each column as wide as its widest cell. A header
// "ID" over "d1" has width 2, so the border is "+----+" and the row "| d1 |".
std::string Table(const std::vector<std::string>& headers,
                  const std::vector<std::vector<std::string>>& rows) {
    size_t cols = headers.size();
    std::vector<size_t> w(cols, 0);
    for (size_t i = 0; i < cols; ++i) w[i] = Width(headers[i]);
    // A missing or empty cell becomes "-" here, before its width is measured, so measuring and
    // drawing agree.
    auto cell = [](const std::vector<std::string>& row, size_t i) {
        std::string c = i < row.size() ? row[i] : "";
        return c.empty() ? std::string("-") : c;
    };
    for (const auto& row : rows)
        for (size_t i = 0; i < cols; ++i) w[i] = std::max(w[i], Width(cell(row, i)));
    std::string border = "+";
    for (size_t i = 0; i < cols; ++i) border += std::string(w[i] + 2, '-') + "+";
    border += "\n";
    auto line = [&](const std::vector<std::string>& cells, bool header) {
        std::string s = "|";
        for (size_t i = 0; i < cols; ++i) {
            std::string c = header ? cells[i] : cell(cells, i);
            // Padding goes by code points, not bytes. w[i] is at least the width of each cell in
            // its column, so the unsigned subtraction cannot wrap.
            s += " " + c + std::string(w[i] - Width(c), ' ') + " |";
        }
        return s + "\n";
    };
    std::string out = border + line(headers, true) + border;
    for (const auto& row : rows) out += line(row, false);
    // Without rows the closing border follows the one under the header directly.
    return out + border;
}

// ---------------------------------------------------------------------------------------
// Sandbox

std::unique_ptr<Sandbox> Sandbox::Start(const std::vector<std::string>& extra_args) {
    // From here on an early return runs the destructor, which stops a started process and removes
    // the directory that log_path_ lies in.
    std::unique_ptr<Sandbox> s(new Sandbox());
    std::string dir = MakeTempDir("vantyx-e2e-sandbox-");
    s->log_path_ = dir + "/sandbox.log";
    // Port 0 lets the system pick a free port, so suites can run side by side; the real one is
    // read from the output. --exit-with-stdin ties the sandbox to the pipe end kept in stdin_fd_,
    // so it also stops when the test process dies.
    std::vector<std::string> argv = {SandboxBin(), "--port", "0",
                                     "--step-ms",  "0",      "--exit-with-stdin"};
    argv.insert(argv.end(), extra_args.begin(), extra_args.end());

    Pipe in, out;
    int log = open(s->log_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (log < 0 || !in.Open() || !out.Open()) return nullptr;
    s->pid_ = Spawn(argv, {"PATH=/usr/bin:/bin", "TMPDIR=" + dir}, dir, in.r, out.w, log);
    close(log);
    CloseFd(in.r);
    CloseFd(out.w);
    s->stdin_fd_ = in.w;
    if (s->pid_ < 0) return nullptr;

    // The first line is the base URL; with --tls the second names the CA file.
    bool tls = std::find(extra_args.begin(), extra_args.end(), "--tls") != extra_args.end();
    size_t want = tls ? 2 : 1;
    std::string text;
    auto deadline = Clock::now() + std::chrono::seconds(20);
    // Counts line ends, so a URL that has arrived only in part is not taken. End of file stops the
    // wait early when the sandbox has exited.
    while (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) < want &&
           Clock::now() < deadline) {
        pollfd p{out.r, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) continue;
        char buf[512];
        ssize_t n = read(out.r, buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    CloseFd(out.r);
    std::istringstream lines(text);
    std::getline(lines, s->url_);
    if (tls) {
        std::string ca;
        std::getline(lines, ca);
        // The prefix is 9 characters long, so substr(9) is the path.
        if (ca.rfind("CA file: ", 0) == 0) s->ca_file_ = ca.substr(9);
    }
    // Accepts http and https. After a time-out or an early exit the URL is empty and fails here as
    // well; the log is read before the return deletes it.
    if (s->url_.rfind("http", 0) != 0) {
        ADD_FAILURE() << "vantyx-sandbox did not start: " << ReadFile(s->log_path_);
        return nullptr;
    }
    return s;
}

// Closing standard input asks the sandbox to stop. It is then polled every 20 ms and killed if it
// outlasts the deadline; either way it is reaped before its directory is removed.
Sandbox::~Sandbox() {
    CloseFd(stdin_fd_);
    if (pid_ > 0) {
        // Its state lives in memory only. A stop waits for the answers still being held back
        // (a fault's delay_ms), which nobody reads any more: a second is enough for the rest.
        auto deadline = Clock::now() + std::chrono::seconds(1);
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    if (!log_path_.empty()) fs::remove_all(fs::path(log_path_).parent_path());
}

// Sends one request on a connection of its own. A transport error or an unexpected status is
// recorded as a test failure and gives null, but the test goes on; an empty body gives null
// without a failure.
Json Sandbox::Call(const std::string& method, const std::string& path, const std::string& body,
                   int want_status) {
    httplib::Client cli(url_);
    if (!ca_file_.empty()) cli.set_ca_cert_path(ca_file_.c_str());
    httplib::Result r = method == "GET"      ? cli.Get(path)
                        : method == "DELETE" ? cli.Delete(path)
                        : method == "PUT"    ? cli.Put(path, body, "application/octet-stream")
                                             : cli.Post(path, body, "application/json");
    if (!r) {
        ADD_FAILURE() << method << " " << path << ": " << httplib::to_string(r.error());
        return nullptr;
    }
    if (r->status != want_status) {
        ADD_FAILURE() << method << " " << path << ": status " << r->status << ": " << r->body;
        return nullptr;
    }
    if (r->body.empty()) return nullptr;
    // With exceptions turned off, a malformed body gives a discarded value instead of throwing.
    return Json::parse(r->body, nullptr, false);
}

// The requests the sandbox has logged, in order of arrival. After a failed call, looking up the
// key in null gives null again.
Json Sandbox::Requests() {
    return Call("GET", "/_sandbox/requests", "", 200)["requests"];
}
void Sandbox::ClearRequests() {
    Call("DELETE", "/_sandbox/requests", "", 204);
}
void Sandbox::Fault(const Json& rule) {
    Call("POST", "/_sandbox/faults", rule.dump(), 201);
}
void Sandbox::Reset(const Json& fixture) {
    // Without a fixture the sandbox returns to its seed, whatever a test loaded before.
    Call("POST", "/_sandbox/reset", fixture.is_null() ? "" : fixture.dump(), 200);
}
// Settings survive a Reset, so SetUp sends its own after it.
void Sandbox::Configure(const Json& settings) {
    Call("POST", "/_sandbox/config", settings.dump(), 200);
}
void Sandbox::Authorize(const std::string& cli_token) {
    Call("POST", "/_sandbox/authorize/" + cli_token, "", 200);
}
void Sandbox::PutRelease(const std::string& name, const std::string& content) {
    Call("PUT", "/_sandbox/releases/" + name, content, 204);
}
void Sandbox::DeleteRelease(const std::string& name) {
    Call("DELETE", "/_sandbox/releases/" + name, "", 204);
}
Json Sandbox::State() {
    return Call("GET", "/_sandbox/state", "", 200);
}

// ---------------------------------------------------------------------------------------
// Fixture

std::unique_ptr<Sandbox> E2E::sandbox_;
// SetUp copies this into each test's browser.sh. A change therefore takes effect at the next SetUp
// and lasts for the tests after it.
std::string E2E::browser_script_ = kBrowserScript;

// Start gives null on failure, which the first check in SetUp turns into a failure of each test.
void E2E::SetUpTestSuite() {
    sandbox_ = Sandbox::Start();
}

void E2E::TearDownTestSuite() {
    sandbox_.reset();
}

void E2E::SetUp() {
    ASSERT_NE(sandbox_, nullptr) << "vantyx-sandbox is not running";
    root_ = MakeTempDir("vantyx-e2e-");
    ASSERT_FALSE(root_.empty());
    home_ = root_ + "/home";
    work_dir_ = root_ + "/work";
    config_path_ = home_ + "/.config/vantyx/config.yml";
    browser_log_ = root_ + "/browser.log";
    // The directory of config.yml is left out, so a test starts without a configuration until it
    // writes one.
    fs::create_directories(home_);
    fs::create_directories(work_dir_);
    fs::create_directories(root_ + "/tmp");
    WriteFile(root_ + "/browser.sh", browser_script_, 0755);
    sandbox_->Reset();
    sandbox_->Configure(Json{{"step_ms", 0}, {"page_size", 10}, {"pagination", "flat"}});
}

// root_ is empty when SetUp stopped early. Setting VANTYX_E2E_KEEP leaves the files for a look
// afterwards.
void E2E::TearDown() {
    if (!root_.empty() && Env("VANTYX_E2E_KEEP", "").empty()) fs::remove_all(root_);
}

// Starts from a fixed list instead of the caller's environment, so a developer's own settings and
// home stay out of the run. opts.env is applied last and can replace any entry, or remove it by
// giving no value.
std::vector<std::string> E2E::Environment(const RunOptions& opts) const {
    std::map<std::string, std::string> env = {
        {"PATH", Env("PATH", "/usr/bin:/bin")},
        {"HOME", home_},
        {"VANTYX_CONFIG", config_path_},
        {"BROWSER", root_ + "/browser.sh"},
        {"VANTYX_E2E_BROWSER_LOG", browser_log_},
        {"TMPDIR", root_ + "/tmp"},
        {"LANG", "C.UTF-8"},
        // The background update check asks the real release host. Sending it through
        // the sandbox as a proxy makes it fail at once instead of touching the network
        // (API requests to 127.0.0.1 never go through a proxy).
        {"HTTPS_PROXY", url()},
        {"HTTP_PROXY", url()},
    };
    for (const char* pass : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* v = std::getenv(pass)) env[pass] = v;
    // The browser script passes this to curl as --cacert, and leaves the option out when the
    // variable is missing.
    if (!sandbox_->ca_file().empty()) env["VANTYX_E2E_CA"] = sandbox_->ca_file();
    for (const auto& [k, v] : opts.env) {
        if (v)
            env[k] = *v;
        else
            env.erase(k);
    }
    std::vector<std::string> envp;
    for (const auto& [k, v] : env) envp.push_back(k + "=" + v);
    return envp;
}

RunResult E2E::Run(const std::vector<std::string>& args, const RunOptions& opts) {
    std::vector<std::string> envp = Environment(opts);
    std::vector<std::string> argv = {opts.bin.empty() ? VantyxBin() : opts.bin};
    argv.insert(argv.end(), args.begin(), args.end());
    // Checked up front because a failed execve would show only as code 127, without a message.
    if (access(argv[0].c_str(), X_OK) != 0) {
        RunResult missing;
        missing.err = "vantyx binary missing: " + argv[0];
        return missing;
    }
    return RunProcess(argv, envp, opts.cwd.empty() ? work_dir_ : opts.cwd, opts.stdin_text,
                      opts.timeout, opts.sigint_when, opts.sigint_signal);
}

// Writes the logged-in state straight to the configuration, without the login command or a
// request. An empty argument leaves its line out, so an empty token gives a configuration that is
// not logged in.
void E2E::LoginAs(const std::string& token, const std::string& project_id,
                  const std::string& project_name) {
    std::string yaml = "api_url: " + url() + "\n";
    if (!token.empty()) yaml += "api_token: " + token + "\n";
    if (!project_id.empty()) yaml += "active_project_id: " + project_id + "\n";
    if (!project_name.empty()) yaml += "active_project_name: " + project_name + "\n";
    WriteConfig(yaml);
}

void E2E::WriteConfig(const std::string& yaml) {
    WriteFile(config_path_, yaml, 0600);
}

std::string E2E::ReadConfig() const {
    return ReadFile(config_path_);
}

// Writes the vantyx.yml that ties a directory to an application, in work_dir_ unless dir names
// another, and returns its path. The ids are always written, the names only when given; an
// existing file is replaced.
std::string E2E::Link(const std::string& project_id, const std::string& project_name,
                      const std::string& app_id, const std::string& app_name,
                      const std::string& dir) {
    std::string path = (dir.empty() ? work_dir_ : dir) + "/vantyx.yml";
    std::string yaml = "version: 1\nproject:\n    id: " + project_id + "\n";
    if (!project_name.empty()) yaml += "    name: " + project_name + "\n";
    yaml += "app:\n    id: " + app_id + "\n";
    if (!app_name.empty()) yaml += "    name: " + app_name + "\n";
    WriteFile(path, yaml);
    return path;
}

}  // namespace e2e

// Raw HTTP replies through the real transport (libcurl) into its three users: the API
// client, the update check and the login flow. The first byte picks the user and what it
// asks; the rest is what a server on 127.0.0.1 sends back, one reply per connection,
// replies separated by "~~~\n" (the last one repeats). Each reply is sent as it is, then
// the connection is closed, so that a reply without a length ends there.
//
// Every other host a reply redirects to is reached through the same server as a proxy,
// so nothing leaves the machine and no name is looked up. Retries and polls wait on a
// clock that only counts, never sleeps.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "api/client.h"
#include "auth/login.h"
#include "check.h"
#include "net/http.h"
#include "sys/atomic_file.h"
#include "testing/fake_system.h"
#include "testing/raw_socket.h"
#include "updater/updater.h"

namespace {

namespace sock = testkit::sock;
using namespace std::chrono_literals;

constexpr std::string_view kSeparator = "~~~\n";

// Serves the replies of the current input, one per connection, in turn.
class ReplyServer {
  public:
    ReplyServer() {
        fd_ = sock::ListenLoopback(port_);
        std::thread([this] { Run(); }).detach();  // lives as long as the process
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

    void Set(std::vector<std::string> replies) {
        std::lock_guard<std::mutex> lock(mu_);
        replies_ = std::move(replies);
        next_ = 0;
    }

  private:
    std::string Take() {
        std::lock_guard<std::mutex> lock(mu_);
        if (replies_.empty()) return {};
        const size_t i = std::min(next_++, replies_.size() - 1);
        return replies_[i];
    }

    // Reads the request, its body included, so that closing never resets the connection
    // before the client has read the reply.
    static void ReadRequest(sock::Handle c) {
        std::string head;
        char buf[4096];
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < (1 << 20)) {
            long n = sock::Read(c, buf, sizeof buf);
            if (n <= 0) return;
            head.append(buf, static_cast<size_t>(n));
        }
        const size_t end = head.find("\r\n\r\n");
        std::string lower = head.substr(0, end);
        for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        size_t want = 0;
        if (auto cl = lower.find("\r\ncontent-length:"); cl != std::string::npos)
            want = std::strtoul(lower.c_str() + cl + 17, nullptr, 10);
        size_t have = head.size() - end - 4;
        while (have < want) {
            long n = sock::Read(c, buf, sizeof buf);
            if (n <= 0) return;
            have += static_cast<size_t>(n);
        }
    }

    void Run() {
        for (;;) {
            sock::Handle c = sock::Accept(fd_);
            if (c == sock::kInvalid) continue;
            ReadRequest(c);
            const std::string reply = Take();
            sock::WriteAll(c, reply.data(), reply.size());
            sock::Close(c);
        }
    }

    sock::Handle fd_ = sock::kInvalid;
    int port_ = 0;
    std::mutex mu_;
    std::vector<std::string> replies_;
    size_t next_ = 0;
};

// Time passes only by sleeping, at once; the polls and back-offs of one input take no
// real time. Saturates rather than wrapping.
class CountingClock final : public sys::Clock {
  public:
    std::chrono::system_clock::time_point Now() const override { return now_; }
    // The same count of time on the monotonic clock.
    base::SteadyTime SteadyNow() const override {
        return base::SteadyTime(
            std::chrono::duration_cast<base::SteadyClock::duration>(now_.time_since_epoch()));
    }
    bool Sleep(const base::Context& ctx, base::Duration d) override {
        // In the clock's own unit, which may be coarser than a Duration's and reach further
        // (microseconds in libc++): the room left may not fit in a Duration.
        using Clock = std::chrono::system_clock;
        const Clock::duration room = Clock::time_point::max() - now_;
        now_ += std::min(std::chrono::floor<Clock::duration>(std::max(d, base::Duration::zero())),
                         room);
        return ctx.Done();
    }
    void Reset() { now_ = std::chrono::system_clock::time_point(1767323045s); }

  private:
    std::chrono::system_clock::time_point now_{1767323045s};
};

std::vector<std::string> SplitReplies(std::string_view in) {
    std::vector<std::string> out;
    for (size_t i = 0; out.size() < 64;) {
        size_t end = in.find(kSeparator, i);
        if (end == std::string_view::npos) {
            out.emplace_back(in.substr(i));
            break;
        }
        out.emplace_back(in.substr(i, end - i));
        i = end + kSeparator.size();
    }
    return out;
}

// An error reaches the terminal: it may quote the server, but never its control bytes.
void CheckPrintable(const base::Error& e) {
    if (!e) return;
    const std::string text = e.Text();
    FUZZ_CHECK(!text.empty(), "an error without text");
    for (unsigned char c : text) FUZZ_CHECK(c != 0x1b && c != '\r' && c != 0, text.c_str());
}

struct World {
    ReplyServer server;
    sys::FakeEnv env;
    sys::FakeHost host;
    sys::RealAtomicWriter files;
    CountingClock clock;
    std::string cache_dir;
    std::shared_ptr<const net::HttpClient> http;

    World() {
        // A reply that stops reading the request must not end the process.
        std::signal(SIGPIPE, SIG_IGN);
        const std::string proxy = server.url();
        env.Set("HTTP_PROXY", proxy);
        env.Set("HTTPS_PROXY", proxy);
        net::HttpOptions o;
        o.timeout = 1500ms;
        o.max_body = 1 << 20;
        http = std::make_shared<const net::HttpClient>(env, o);
        std::string tmpl = std::filesystem::temp_directory_path() / "vantyx-fuzz-http-XXXXXX";
        const char* d = ::mkdtemp(tmpl.data());
        if (!d) std::abort();
        cache_dir = d;
    }
    ~World() {
        std::error_code ec;
        std::filesystem::remove_all(cache_dir, ec);
    }
};

void ApiClient(World& w, unsigned what, const base::Context& ctx) {
    api::Client c = api::New(w.server.url(), "fuzz-token", "p1", "vantyx/fuzz", w.http, w.clock);
    base::Error err;
    switch (what % 8) {
        case 0: {
            auto r = c.ListApplications(ctx);
            if (!r) err = r.error();
            break;
        }
        case 1: {
            auto r = c.GetApplication(ctx, "app-1");
            if (!r) err = r.error();
            break;
        }
        case 2: {
            auto r = c.GetDeploymentLogs(ctx, "app-1", "dep-1");
            if (!r) err = r.error();
            break;
        }
        case 3: {
            auto r = c.WhoAmI(ctx);
            if (!r) err = r.error();
            break;
        }
        case 4: {
            auto r = c.CreateEnvVariable(ctx, "app-1", {"KEY", "value", false});
            if (!r) err = r.error();
            break;
        }
        case 5:
            err = c.DeleteApplication(ctx, "app-1");
            break;
        case 6: {
            auto r = c.ListProjects(ctx);
            if (!r) err = r.error();
            break;
        }
        default: {
            auto r = c.ListDeployments(ctx, "app-1", 5);
            if (!r) err = r.error();
            break;
        }
    }
    CheckPrintable(err);
}

void UpdateCheck(World& w, unsigned what, const base::Context& ctx) {
    std::error_code ec;
    std::filesystem::remove_all(w.cache_dir, ec);
    updater::Config c(w.env, w.clock, w.host, w.files);
    c.OriginURL = w.server.url();
    c.CurrentVersion = "1.0.0";
    c.HTTPClient.emplace(w.env, w.http->options());
    if (what % 2 == 0) {
        c.CacheDir = w.cache_dir;
        auto st = c.LatestCached(ctx);
        if (!st) return CheckPrintable(st.error());
        // Nothing was cached before: the version came from the origin, and is cached now.
        FUZZ_CHECK(!st->FromCache && updater::validVersion(st->LatestVersion),
                   st->LatestVersion.c_str());
        auto fresh = c.FreshCached();
        FUZZ_CHECK(fresh && fresh->LatestVersion == st->LatestVersion, "cached version");
        return;
    }
    // The streamed download an upgrade starts with.
    std::string got;
    base::Error e = c.downloadTo(ctx, updater::originFile(c.OriginURL, "/checksums.txt"),
                                 [&](std::string_view chunk) {
                                     got.append(chunk);
                                     return base::Error();
                                 });
    if (e) return CheckPrintable(e);
    if (auto sum = updater::checksumFor(got, "vantyx_linux_amd64.tar.gz"))
        FUZZ_CHECK(sum->size() == 64, sum->c_str());
}

void Login(World& w, const base::Context& ctx) {
    sys::FakeBrowser browser;
    auth::LoginFlow flow(*w.http, w.clock, browser);
    flow.APIURL = w.server.url() + "/";
    flow.AppURL = "https://app.vantyx.test";
    flow.UserAgent = "vantyx/fuzz";
    flow.PollInterval = 1s;
    flow.Timeout = 4s;
    auto r = flow.Run(ctx);
    if (!r) return CheckPrintable(r.error());
    FUZZ_CHECK(!r->APIKey.empty() && !r->Token.empty(), "a login without a key");
    FUZZ_CHECK(r->BrowserURL.starts_with("https://app.vantyx.test/"), r->BrowserURL.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static World w;
    const unsigned pick = data[0];
    w.server.Set(SplitReplies(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1)));
    w.clock.Reset();
    // A guard only: every reply ends with its connection, so no exchange waits.
    auto [ctx, cancel] = base::Context::WithTimeout(base::Context::Background(), 1800ms);
    switch (pick % 3) {
        case 0:
            ApiClient(w, pick / 3, ctx);
            break;
        case 1:
            UpdateCheck(w, pick / 3, ctx);
            break;
        default:
            Login(w, ctx);
            break;
    }
    cancel();
    return 0;
}

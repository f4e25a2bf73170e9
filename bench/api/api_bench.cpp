// api_bench: throughput and connection reuse of the API client, and the memory a large
// paged listing needs. Not a test: it prints figures.
//
//   api_bench                  100 sequential GETs (HTTP and HTTPS) and a listing of
//                              10,000 applications in 100 pages
//   api_bench --list <url>     (internal) the listing, in a fresh process, printing its
//                              own baseline and peak memory

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <set>
#include <string>

#include "api/client.h"
#include "net/http.h"
#include "sys/real.h"
#include "testing/fake_system.h"
#include "testing/http_fake.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRequests = 100;
constexpr int kPages = 100;
constexpr int kPerPage = 100;

// Matches by prefix, so the caller passes the field name with its colon. std::stol skips the
// padding after it and stops at the unit, so "VmRSS:   5120 kB" gives 5120. The result is -1 when
// no line starts with the field.
long StatusKiB(const char* field) {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line)) {
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
    }
    return -1;
}

std::string Uuid(int n, int salt) {
    char buf[40];
    // The unsigned product wraps instead of overflowing, which scatters consecutive n over the
    // first group. The salt keeps the two identifiers of one record apart. The text is always 36
    // characters here, so it fits the buffer with its terminator.
    std::snprintf(buf, sizeof buf, "%08x-%04x-4%03x-8%03x-%012x", n * 2654435761u, salt, n % 4096,
                  salt % 4096, n * 40503 + salt);
    return buf;
}

std::string Page(int page, size_t& bytes) {
    std::string s = R"({"applications":[)";
    for (int i = 0; i < kPerPage; ++i) {
        // Numbers run on across pages: page 1 holds 0 to 99 and page 100 holds 9900 to 9999, so no
        // record repeats.
        int n = (page - 1) * kPerPage + i;
        char buf[512];
        std::snprintf(
            buf, sizeof buf,
            R"(%s{"id":"%s","uuid":"%s","name":"app-%05d","slug":"app-%05d-x7k2","status":"running",)"
            R"("state":"deployed","gen":2,"deployment_strategy":"rolling","region_name":"eu-central",)"
            R"("instance_amount":2,"created_at":"2024-05-06T07:08:09.123456Z","updated_at":"2024-05-07T07:08:09Z"})",
            i ? "," : "", Uuid(n, 1).c_str(), Uuid(n, 2).c_str(), n, n);
        s += buf;
    }
    // The totals are literals in this text and have to be kept in step with kPages and kPerPage.
    s += R"(],"meta":{"per_page":100,"current_page":)" + std::to_string(page) +
         R"(,"total_pages":100,"total_objects":10000,"pages":{"first":1,"last":100)";
    // The last page carries no "next", as nothing follows it. The three braces added afterwards
    // close "pages", "meta" and the whole object.
    if (page < kPages) s += R"(,"next":)" + std::to_string(page + 1);
    s += "}}}";
    // Adds to the caller's counter, so one variable passed for every page ends up as the size of
    // the whole listing.
    bytes += s.size();
    return s;
}

// Child: list everything, report baseline and peak resident memory.
int ListChild(const std::string& url) {
    sys::FakeEnv no_env;
    sys::RealClock clock;
    api::Client c = api::New(url, "bench-token", "", "api_bench",
                             std::make_shared<const net::HttpClient>(no_env), clock);
    // Warm up: libcurl loaded, one connection open.
    auto warm = c.WhoAmI(base::Context::Background());
    if (!warm) {
        std::fprintf(stderr, "warm-up: %s\n", warm.error().Text().c_str());
        return 1;
    }
    // Both readings come after the warm-up, so the cost of loading libraries and connecting is
    // part of the baseline and not of the growth.
    long base = StatusKiB("VmHWM:");
    long base_rss = StatusKiB("VmRSS:");
    auto t0 = Clock::now();
    auto apps = c.ListApplications(base::Context::Background());
    auto ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    // A call can fail with an error or succeed with an empty pointer; both end the run, and only
    // the first has an error to print.
    if (!apps || !*apps) {
        std::fprintf(stderr, "listing: %s\n", apps ? "no records" : apps.error().Text().c_str());
        return 1;
    }
    long peak = StatusKiB("VmHWM:");
    // The parent parses this line with sscanf, so the order and types of the five fields must
    // match there. Errors go to stderr and stay out of that output.
    std::printf("%zu %ld %ld %ld %.1f\n", (*apps)->size(), base_rss, base, peak, ms);
    return 0;
}

void Sequential(const char* label, testkit::HttpFake& s, const sys::Env& env) {
    std::mutex mu;
    // A new TCP connection normally comes from a new client port, so the size of this set is the
    // number of connections. Full reuse over the 100 requests leaves one entry.
    std::set<int> ports;
    s.Reset([&](const httplib::Request& req, httplib::Response& res) {
        {
            // The handler runs on the server's side, apart from the loop that sends requests, so
            // the set is locked. The lock ends before the reply is built.
            std::lock_guard<std::mutex> lock(mu);
            ports.insert(req.remote_port);
        }
        res.set_content(R"({"user":{"id":"u1","email":"bench@example.com"}})", "application/json");
    });
    sys::RealClock clock;
    api::Client c = api::New(s.url(), "bench-token", "proj", "api_bench",
                             std::make_shared<const net::HttpClient>(env), clock);
    auto t0 = Clock::now();
    int failures = 0;
    for (int i = 0; i < kRequests; ++i) {
        // A failed request is counted but does not stop the loop; its time stays in the figures,
        // and the printed line is marked instead.
        if (!c.WhoAmI(base::Context::Background())) ++failures;
    }
    double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    // With 0.05 s for 100 requests this prints 2000 requests/s and 0.50 ms each.
    std::printf(
        "%-6s %d sequential GETs: %zu TCP connection(s) opened, %.0f requests/s (%.2f ms each)%s\n",
        label, kRequests, ports.size(), kRequests / secs, secs * 1000 / kRequests,
        failures ? " FAILURES" : "");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--list") return ListChild(argv[2]);

    // First contact loads libcurl and makes the TLS certificate; keep that out of the figures.
    auto& plain = testkit::HttpFake::Plain();
    auto& tls = testkit::HttpFake::Tls();
    sys::FakeEnv no_env;
    sys::FakeEnv tls_env{{"SSL_CERT_FILE", testkit::HttpFake::Cert().path}};
    (void)net::HttpClient(no_env).Do(base::Context::Background(),
                                     net::HttpRequest{"GET", plain.url() + "/", {}, {}});

    Sequential("http", plain, no_env);
    Sequential("https", tls, tls_env);

    // The paged listing, measured in a child process of its own.
    size_t json_bytes = 0;
    std::vector<std::string> pages;
    // The pages are built before the child starts, so making the JSON adds nothing to the
    // listing's time.
    for (int p = 1; p <= kPages; ++p) pages.push_back(Page(p, json_bytes));
    plain.Reset([&](const httplib::Request& req, httplib::Response& res) {
        // Answers the child's warm-up call. Any other path is taken for a listing request and
        // needs a numeric "page" parameter; page 1 is served from index 0.
        if (req.path == "/v1/user") {
            res.set_content(R"({"user":{"id":"u1"}})", "application/json");
            return;
        }
        int p = std::stoi(req.get_param_value("page"));
        res.set_content(pages.at(static_cast<size_t>(p - 1)), "application/json");
    });
    std::string out;
    int fds[2];
    if (::pipe(fds) != 0) return 1;
    // The server and the prepared pages stay in this process. The child replaces itself with a
    // fresh image of the same program, so its memory figures don't include them, and it reaches
    // the server by URL.
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::execl("/proc/self/exe", argv[0], "--list", plain.url().c_str(),
                static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit leaves without flushing stdio buffers copied from the
        // parent or running its exit handlers.
        _exit(127);
    }
    ::close(fds[1]);
    char buf[256];
    // With the parent's write end closed, read returns 0 once the child has exited. Reading to the
    // end before waitpid also means the child can't block on a full pipe while the parent waits
    // for it.
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    int status = 0;
    ::waitpid(pid, &status, 0);
    size_t count = 0;
    long base_rss = 0, base_hwm = 0, peak = 0;
    double ms = 0;
    // The figures count only if the child exited normally with status 0 and all five fields were
    // parsed.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(out.c_str(), "%zu %ld %ld %ld %lf", &count, &base_rss, &base_hwm, &peak, &ms) !=
            5) {
        std::printf("listing child failed: %s\n", out.c_str());
        return 1;
    }
    double json_kib = json_bytes / 1024.0;
    // Growth is measured from resident memory after the warm-up. A baseline of 10000 KiB and a
    // peak of 16000 KiB give 6000 KiB, or 2.00x for 3000 KiB of JSON.
    long used = peak - base_rss;
    std::printf("listing: %zu applications in %d pages, %.0f KiB of JSON, %.0f ms\n", count, kPages,
                json_kib, ms);
    std::printf(
        "listing: baseline RSS %ld KiB, peak %ld KiB, growth %ld KiB = %.2fx the JSON (goal: under "
        "3x)\n",
        base_rss, peak, used, used / json_kib);
    return 0;
}

// vantyx-sandbox: a stateful local stand-in for the Vantyx platform (API, browser login,
// dashboard page, release origin), for end-to-end tests, the demo tour and offline use.
//
// The first line on standard output is the base URL; with --tls the second line names
// the CA file to trust. Everything else goes to standard error.

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>

#include "platform.h"
#include "server.h"

namespace {

// Goes to standard output for --help and to standard error after a mistake. The defaults are plain
// text here, so they must be changed along with the settings they describe.
constexpr const char* kUsage =
    "usage: vantyx-sandbox [options]\n"
    "\n"
    "Serves a local Vantyx platform on 127.0.0.1 and prints its base URL.\n"
    "\n"
    "options:\n"
    "  --port N            port to listen on; 0 picks a free one (default 0)\n"
    "  --tls               serve HTTPS with a certificate made at start\n"
    "  --fixture FILE      seed data (JSON); default: the built-in demo account\n"
    "  --releases DIR      serve /version.txt and release archives from DIR\n"
    "  --step-ms N         time a deployment spends in each stage (default 1500)\n"
    "  --page-size N       records per page of the paged listings (default 10)\n"
    "  --pagination FORM   flat, nested or none (default flat)\n"
    "  --token-ttl-ms N    lifetime of browser-login tokens (default 600000)\n"
    "  --exit-with-stdin   stop when standard input reaches its end\n"
    "  --verbose           log every request to standard error\n"
    "  -h, --help          show this help\n";

// The whole text must be a number from 0 up. "12x" stops before the end, "" and "+5" do not parse,
// a value too big for 64 bits gives an error, and "-5" parses but is refused by the last test.
bool ParseInt(std::string_view s, int64_t& out) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size() && out >= 0;
}

// Returns 2 for a wrong command line; failures after parsing return 1.
int Usage(const std::string& msg) {
    std::fprintf(stderr, "vantyx-sandbox: %s\n\n%s", msg.c_str(), kUsage);
    return 2;
}

// Set by main once Run has returned; it ends the loops of the threads that are still asking for a
// stop.
std::atomic<bool> g_stopped{false};

// Keeps asking the server to stop until it has: a stop that comes before the accept
// loop runs would otherwise be lost.
void StopServer(sandbox::Server& server) {
    while (!g_stopped.load()) {
        server.Stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

int main(int argc, char** argv) {
    sandbox::Settings settings;
    sandbox::ServerOptions opts;
    std::string fixture_path;
    std::string releases_dir;
    bool exit_with_stdin = false;

    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Takes the next argument and moves i past it, so the loop does not read it as an option.
        // It fails when the option comes last.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        auto number = [&](int64_t& out) {
            std::string v;
            return value(v) && ParseInt(v, out);
        };
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--port") {
            int64_t port = 0;
            if (!number(port) || port > 65535) return Usage("--port needs a port number");
            opts.port = static_cast<int>(port);
        } else if (arg == "--tls") {
            opts.tls = true;
        } else if (arg == "--fixture") {
            if (!value(fixture_path)) return Usage("--fixture needs a file");
        } else if (arg == "--releases") {
            if (!value(releases_dir)) return Usage("--releases needs a directory");
        } else if (arg == "--step-ms") {
            if (!number(settings.step_ms)) return Usage("--step-ms needs a number");
        } else if (arg == "--page-size") {
            // Zero is refused here but allowed for --step-ms, where it makes deployments finish at
            // once.
            if (!number(settings.page_size) || settings.page_size < 1)
                return Usage("--page-size needs a positive number");
        } else if (arg == "--pagination") {
            if (!value(settings.pagination) ||
                (settings.pagination != "flat" && settings.pagination != "nested" &&
                 settings.pagination != "none"))
                return Usage("--pagination is flat, nested or none");
        } else if (arg == "--token-ttl-ms") {
            if (!number(settings.token_ttl_ms)) return Usage("--token-ttl-ms needs a number");
        } else if (arg == "--exit-with-stdin") {
            exit_with_stdin = true;
        } else if (arg == "--verbose") {
            opts.verbose = true;
        } else {
            return Usage("unknown option " + arg);
        }
    }

    std::string fixture(sandbox::DefaultFixture());
    // A given file replaces the built-in data altogether; the two are not merged.
    if (!fixture_path.empty()) {
        std::ifstream in(fixture_path, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "vantyx-sandbox: cannot read %s\n", fixture_path.c_str());
            return 1;
        }
        fixture.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    sandbox::Platform platform(
        settings, [] { return std::chrono::system_clock::now(); }, releases_dir);
    // Loaded before the server binds, so bad seed data ends the program before a URL is printed.
    if (auto loaded = platform.Load(fixture); !loaded) {
        std::fprintf(stderr, "vantyx-sandbox: %s\n", loaded.error().c_str());
        return 1;
    }

    // Signals are taken by a thread of our own; every other thread inherits the mask.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGHUP);
    // Must run before the threads below start. sigwait needs the signals blocked, and a thread
    // that did not block them could take one and end the process by its default action.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    signal(SIGPIPE, SIG_IGN);  // a client that went away must not end the server

    sandbox::Server server(platform);
    // Binding comes before the printing because with port 0 the real port is known only
    // afterwards.
    if (auto bound = server.Bind(opts); !bound) {
        std::fprintf(stderr, "vantyx-sandbox: %s\n", bound.error().c_str());
        return 1;
    }
    std::printf("%s\n", server.base_url().c_str());
    if (opts.tls) std::printf("CA file: %s\n", server.ca_file().c_str());
    // Output to a pipe is held in a buffer, so without this a program waiting for the URL would
    // not get it while the server runs.
    std::fflush(stdout);
    std::fprintf(stderr, "vantyx-sandbox: serving %s (Ctrl-C to stop)\n",
                 server.base_url().c_str());

    // Detached because without a signal it stays in sigwait, and a join would then keep the
    // program from ending. The signals stay blocked after the first, so a second Ctrl-C does
    // nothing more.
    std::thread([&server, stop_signals] {
        int sig = 0;
        sigwait(&stop_signals, &sig);
        StopServer(server);
    }).detach();
    // Lets a parent process tie the server to itself by holding the other end of a pipe: when the
    // parent exits, however that happens, the pipe closes and the server stops.
    if (exit_with_stdin) {
        std::thread([&server] {
            char buf[256];
            while (true) {
                ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
                // What is read is thrown away. An interrupted read is tried again; other errors
                // count as the end of input.
                if (n == 0 || (n < 0 && errno != EINTR)) break;
            }
            StopServer(server);
        }).detach();
    }

    // Blocks until the server is stopped, which is why the waiting is done in threads of its own.
    bool ok = server.Run();
    // Set before the result is looked at, so the stopping threads leave their loops after a failed
    // run as well.
    g_stopped.store(true);
    if (!ok) {
        std::fprintf(stderr, "vantyx-sandbox: the server stopped with an error\n");
        return 1;
    }
    return 0;
}

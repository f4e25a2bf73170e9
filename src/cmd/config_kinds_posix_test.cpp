// A configuration path that names no regular file (a device node, a FIFO) and one that
// holds a file that cannot be loaded: POSIX only (device nodes and FIFOs).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fcntl.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "testing/command_harness.h"
#include "testing/files.h"
#include "testing/http_fake.h"

namespace cmd {
namespace {

namespace fs = std::filesystem;
using harness::Harness;
using ::testing::HasSubstr;
using testkit::HttpFake;

// Should a command wait on the FIFO, this comes after a few seconds as its writer and
// leaves at once, so that the command reads an end and the test fails instead of hanging.
class FifoWatchdog {
  public:
    explicit FifoWatchdog(std::string fifo)
        : thread_([this, fifo = std::move(fifo)] {
              std::unique_lock lock(mu_);
              if (cv_.wait_for(lock, std::chrono::seconds(3), [&] { return done_; })) return;
              while (!done_) {
                  int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                  if (fd >= 0) {
                      fired_ = true;
                      ::close(fd);
                  }
                  cv_.wait_for(lock, std::chrono::milliseconds(50));
              }
          }) {}
    ~FifoWatchdog() { Stop(); }
    // Whether it had to step in.
    bool Stop() {
        {
            std::lock_guard lock(mu_);
            done_ = true;
        }
        cv_.notify_all();
        if (thread_.joinable()) thread_.join();
        return fired_;
    }

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool done_ = false;
    bool fired_ = false;
    std::thread thread_;
};

class ConfigKindsTest : public ::testing::Test {
  protected:
    ConfigKindsTest() : server(HttpFake::Plain()) {
        server.Reset();
        h.sys.env.Set("VANTYX_API_URL", server.url());
        server.On("POST /ui/v1/cli_tokens", R"({"token":"tok-1"})");
        server.On("GET /ui/v1/cli_tokens/tok-1", R"({"status":"authorized"})");
        server.On("GET /ui/v1/cli_tokens/tok-1/check", R"({"api_key":"key-secret-1"})");
        server.On("GET /v1/projects", R"({"projects":[{"id":"p1","name":"Web"}]})");
        fs::create_directories(dir());
    }
    std::string dir() const { return h.root() + "/special"; }

    HttpFake& server;
    Harness h;
};

// /dev/null (here a node of its own) reads as "no configuration", and nothing is ever
// renamed over it: the commands that save refuse, before any request when they can.
TEST_F(ConfigKindsTest, ADeviceIsReadAsEmptyAndNeverReplaced) {
    const std::string dev = dir() + "/null";
    if (::mknod(dev.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) GTEST_SKIP() << "needs root";
    h.sys.env.Set("VANTYX_CONFIG", dev);
    const std::string refusal = "save config: " + dev +
                                " is not a regular file; not written (set VANTYX_CONFIG to the "
                                "path of a regular file)\n";
    struct Case {
        std::vector<std::string> args;
        bool requests;  // the refusal comes after the requests that find what to save
    } cases[] = {
        {{"login"}, false},
        {{"projects", "use", "Web", "--token", "t"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const size_t before = server.log().size();
        auto r = h.Run(c.args);
        EXPECT_EQ(r.code, 1);
        EXPECT_THAT(r.err, ::testing::EndsWith(refusal));
        EXPECT_EQ(server.log().size() > before, c.requests);
        struct stat st {};
        ASSERT_EQ(::stat(dev.c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
        EXPECT_EQ(testkit::Names(dir()), std::vector<std::string>{"null"});
    }
    EXPECT_EQ(h.Run({"logout"}).out, "Not logged in.\n");
}

// Beside /dev/null lies /dev, no directory of the user's: the update check neither reads a
// cache there nor writes one.
TEST_F(ConfigKindsTest, NoUpdateCacheBesideADevice) {
    const std::string dev = dir() + "/null";
    if (::mknod(dev.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) GTEST_SKIP() << "needs root";
    const std::string cache = dir() + "/last-version-check.json";
    const std::string planted = R"({"checked_at":"2099-01-01T00:00:00Z","latest":"99.0"})";
    h.WriteFile(cache, planted);
    h.sys.env.Set("VANTYX_CONFIG", dev);
    h.sys.env.Unset("VANTYX_NO_UPDATE_CHECK");
    h.sys.env.Set("VANTYX_RELEASE_URL", server.url());
    server.On("GET /version.txt", "26.05.1\n");
    auto r = h.Run({"status"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_FALSE(PrintUpdateNoticeIfAny(h.last(), std::chrono::seconds(30)));
    EXPECT_THAT(server.log(), ::testing::ElementsAre("GET /version.txt"));
    EXPECT_EQ(h.ReadFile(cache), planted);
    EXPECT_EQ(testkit::Names(dir()), (std::vector<std::string>{"last-version-check.json", "null"}));
}

// A FIFO is refused at once by every command, login and logout included: none waits for a
// writer that never comes.
TEST_F(ConfigKindsTest, AFifoIsAnErrorAtOnce) {
    const std::string fifo = dir() + "/config.yml";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    h.sys.env.Set("VANTYX_CONFIG", fifo);
    FifoWatchdog watchdog(fifo);
    auto r = h.Run({"whoami"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "load config: open " + fifo + ": not a regular file\n");
    for (const char* cmd : {"login", "logout"}) {
        SCOPED_TRACE(cmd);
        r = h.Run({cmd});
        EXPECT_EQ(r.code, 1);
        EXPECT_THAT(r.err, HasSubstr("save config: " + fifo + " is not a regular file"));
        EXPECT_TRUE(fs::is_fifo(fifo));
    }
    EXPECT_FALSE(watchdog.Stop()) << "a command waited on the FIFO";
    EXPECT_TRUE(server.log().empty());
}

// What could not be loaded is kept beside the new file, private, and never over an
// earlier copy.
TEST_F(ConfigKindsTest, ABrokenFileIsKeptBesideTheNewOne) {
    const std::string broken = "api_url: https://custom.example\napi_token: [unclosed\n";
    h.WriteConfig(broken);
    ::chmod(h.configPath().c_str(), 0644);
    auto r = h.Run({"logout"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string kept = h.configPath() + ".broken";
    EXPECT_THAT(r.err, HasSubstr("The old file is kept as " + kept + ".\n"));
    EXPECT_EQ(h.ReadFile(kept), broken);
    EXPECT_EQ(testkit::Mode(kept), 0600u);
    EXPECT_EQ(h.ReadFile(h.configPath()), "api_url: https://api.vantyx.dev\n");

    h.WriteConfig("api_token: [second\n");
    r = h.Run({"login"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr("The old file is kept as " + kept + ".2.\n"));
    EXPECT_EQ(h.ReadFile(kept), broken);
    EXPECT_EQ(h.ReadFile(kept + ".2"), "api_token: [second\n");
    EXPECT_THAT(h.ReadFile(h.configPath()), HasSubstr("api_token: key-secret-1\n"));

    // A login that never gets a key replaces nothing, so keeps nothing.
    h.WriteConfig("api_token: [third\n");
    server.On("POST /ui/v1/cli_tokens", std::vector<HttpFake::Reply>{{500, "{}"}});
    r = h.Run({"login"});
    EXPECT_NE(r.code, 0);
    EXPECT_FALSE(fs::exists(kept + ".3"));
    EXPECT_EQ(h.ReadFile(h.configPath()), "api_token: [third\n");
}

// When the old file cannot be kept, it is not replaced either.
TEST_F(ConfigKindsTest, ABrokenFileThatCannotBeKeptIsNotReplaced) {
    h.WriteConfig("api_token: [unclosed\n");
    for (int n = 1; n <= 100; ++n) {
        h.WriteFile(h.configPath() + ".broken" + (n == 1 ? "" : "." + std::to_string(n)), "x");
    }
    auto r = h.Run({"logout"});
    EXPECT_EQ(r.code, 1);
    EXPECT_THAT(r.err, HasSubstr("save config: cannot keep " + h.configPath() +
                                 " beside itself as .broken ("));
    EXPECT_THAT(r.err, HasSubstr("move it away by hand"));
    EXPECT_EQ(h.ReadFile(h.configPath()), "api_token: [unclosed\n");
}

}  // namespace
}  // namespace cmd

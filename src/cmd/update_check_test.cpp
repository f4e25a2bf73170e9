// The background update check as a run sees it: when it starts, what it asks, what it
// leaves in the cache, and when the end of the run waits for it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "testing/command_harness.h"
#include "testing/http_fake.h"
#include "testing/special_files.h"
#include "updater/updater.h"

namespace cmd {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace std::chrono_literals;

class UpdateCheckTest : public ::testing::Test {
  protected:
    UpdateCheckTest() {
        origin.Reset();
        origin.On("GET /version.txt", "26.05.1\n");
        h.sys.env.Unset("VANTYX_NO_UPDATE_CHECK");
        h.sys.env.Set("VANTYX_RELEASE_URL", origin.url() + "/");
    }
    std::string cachePath() const {
        return (std::filesystem::path(h.configPath()).parent_path() / "last-version-check.json")
            .string();
    }
    // The end of a run as main does it, with a wait long enough for a local origin.
    bool Finish() { return PrintUpdateNoticeIfAny(h.last(), 30s); }

    testkit::HttpFake& origin = testkit::HttpFake::Plain();
    harness::Harness h;
};

TEST_F(UpdateCheckTest, AsksTheOriginOnceAndCachesTheAnswer) {
    h.Run({"status"});
    EXPECT_FALSE(Finish());
    EXPECT_THAT(origin.log(), ElementsAre("GET /version.txt"));
    auto e = updater::readCache(cachePath());
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Latest, "26.05.1");
    EXPECT_EQ(e->CheckedAt.TimePoint(), h.sys.clock.Now());
    // A development build is never told about updates.
    EXPECT_THAT(h.sys.err.str(), ::testing::Not(::testing::HasSubstr("newer vantyx")));

    // Within the hour the cache answers: no request.
    origin.ClearLog();
    h.sys.clock.Advance(59min);
    h.Run({"status"});
    EXPECT_TRUE(h.last().updateCheck);
    EXPECT_FALSE(Finish());
    EXPECT_THAT(origin.log(), IsEmpty());

    h.sys.clock.Advance(1min);
    h.Run({"status"});
    EXPECT_FALSE(Finish());
    EXPECT_THAT(origin.log(), ElementsAre("GET /version.txt"));
}

TEST_F(UpdateCheckTest, RunsWithoutACheck) {
    h.sys.env.Set("VANTYX_NO_UPDATE_CHECK", "1");
    EXPECT_TRUE(h.Run({"status"}).hookRan);
    EXPECT_FALSE(h.last().updateCheck);

    h.sys.env.Unset("VANTYX_NO_UPDATE_CHECK");
    for (std::vector<std::string> args :
         {std::vector<std::string>{"--help"}, {"--version"}, {"bogus"}, {"status", "--nope"}}) {
        h.Run(args);
        EXPECT_FALSE(h.last().updateCheck) << args[0] << ": no hook, no check";
        EXPECT_FALSE(PrintUpdateNoticeIfAny(h.last(), 30s)) << "returns at once";
    }
    EXPECT_THAT(origin.log(), IsEmpty());
    EXPECT_FALSE(std::filesystem::exists(cachePath()));
}

TEST_F(UpdateCheckTest, FailuresAreSilent) {
    struct Case {
        const char* name;
        std::string body;
        int status;
    } cases[] = {
        {"server error", "", 500},
        // Text that is not a version never reaches the terminal or the cache.
        {"terminal escapes", "\x1b]52;c;ZWNobyBoaQ==\a99.0\n", 200},
        {"newline inside", "99.0\nrm -rf\n", 200},
        {"space inside", "99.0 beta", 200},
    };
    for (const auto& c : cases) {
        origin.On("GET /version.txt", c.body, c.status);
        EXPECT_EQ(h.Run({"status"}).code, 0) << c.name;
        EXPECT_FALSE(Finish()) << c.name;
        EXPECT_EQ(h.sys.err.str().find("newer"), std::string::npos) << c.name;
        EXPECT_FALSE(std::filesystem::exists(cachePath())) << c.name;
    }
}

// Whatever lies at the cache's path, the command runs and the check stays silent.
TEST_F(UpdateCheckTest, ACacheThatIsNotARegularFileCountsAsNone) {
    namespace fs = std::filesystem;
    origin.On("GET /version.txt", "", 500);  // no fresh answer to fall back from
    // Kinds the system cannot make are left out.
    struct Case {
        const char* name;
        bool here;
        std::function<void(const std::string&)> make;
    } cases[] = {
        {"directory", true, [](const std::string& p) { fs::create_directories(p); }},
        {"fifo", testkit::kFifos, [](const std::string& p) { ASSERT_TRUE(testkit::MakeFifo(p)); }},
        {"link to /dev/zero", testkit::kSymlinks,
         [](const std::string& p) { fs::create_symlink("/dev/zero", p); }},
        {"over 64 KiB", true,
         [](const std::string& p) {
             std::ofstream(p) << R"({"latest":"99.0","x":")" << std::string(70000, 'x') << "\"}";
         }},
        {"not a version", true,
         [](const std::string& p) { std::ofstream(p) << R"({"latest":"9\u001b[2J"})"; }},
    };
    for (const auto& c : cases) {
        if (!c.here) continue;
        fs::remove_all(cachePath());
        fs::create_directories(fs::path(cachePath()).parent_path());
        c.make(cachePath());
        EXPECT_EQ(h.Run({"status"}).code, 0) << c.name;
        EXPECT_FALSE(Finish()) << c.name << ": the check ended";
        EXPECT_EQ(h.sys.err.str().find("newer"), std::string::npos) << c.name;
    }
}

}  // namespace
}  // namespace cmd

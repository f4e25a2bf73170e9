// The background update check as a run sees it: when it starts, what it asks, what it
// leaves in the cache, and when the end of the run waits for it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "cmd/stub_server.h"
#include "cmd/testing.h"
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
        return std::filesystem::path(h.configPath()).parent_path() / "last-version-check.json";
    }
    // The end of a run as main does it, with a wait long enough for a local origin.
    bool Finish() { return PrintUpdateNoticeIfAny(h.last(), 30s); }

    testing::StubServer& origin = testing::StubServer::Shared();
    testing::Harness h;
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

    // Within the hour the cache answers: no request, and nothing to wait for.
    origin.ClearLog();
    h.sys.clock.Advance(59min);
    h.Run({"status"});
    EXPECT_TRUE(h.last().updateCheck);
    EXPECT_FALSE(PrintUpdateNoticeIfAny(h.last(), 0ns));
    EXPECT_THAT(origin.log(), IsEmpty());

    h.sys.clock.Advance(1min);
    h.Run({"status"});
    EXPECT_FALSE(Finish());
    EXPECT_THAT(origin.log(), ElementsAre("GET /version.txt"));
}

TEST_F(UpdateCheckTest, RunsWithoutACheck) {
    h.sys.env.Set("VANTYX_NO_UPDATE_CHECK", "1");
    h.Run({"status"});
    EXPECT_TRUE(h.last().hookRan);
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
    origin.On("GET /version.txt", "", 500);
    h.Run({"status"});
    EXPECT_FALSE(Finish());
    EXPECT_EQ(h.sys.err.str().find("newer"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(cachePath()));
}

}  // namespace
}  // namespace cmd

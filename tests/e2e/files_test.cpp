// The configuration path as the real binary meets it: a device node, a FIFO, and saves
// cut short by a signal or by the end of a run.

#include <gmock/gmock.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class FilesTest : public E2E {
  protected:
    std::string special_dir() const { return root_ + "/special"; }

    // Names in dir, sorted.
    static std::vector<std::string> Names(const std::string& dir) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Options that hold every fsync of a regular file for hold_ms, after "fsync held" on
    // standard error (tests/e2e/preload/slow_fsync.cpp).
    static RunOptions Held(int hold_ms, RunOptions opts = {}) {
        opts.env["LD_PRELOAD"] = VANTYX_SLOW_FSYNC_LIB;
        opts.env["VANTYX_E2E_FSYNC_HOLD_MS"] = std::to_string(hold_ms);
        // A preloaded library comes before the address sanitizer's runtime.
        const char* asan = std::getenv("ASAN_OPTIONS");
        opts.env["ASAN_OPTIONS"] =
            std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "verify_asan_link_order=0";
        return opts;
    }
};

// VANTYX_CONFIG naming a device node (as /dev/null does) reads as no configuration; login
// and projects use refuse to put a file in its place, and no update cache is written
// beside it.
TEST_F(FilesTest, ADeviceNodeIsNeverReplaced) {
    fs::create_directories(special_dir());
    const std::string dev = special_dir() + "/null";
    ASSERT_EQ(::mknod(dev.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << "mknod needs root";
    sandbox().PutRelease("version.txt", "26.05.1\n");
    const RunOptions opts{.env = {{"VANTYX_CONFIG", dev}, {"VANTYX_RELEASE_URL", url()}}};
    const std::string refusal =
        "save config: " + dev +
        " is not a regular file; not written (set VANTYX_CONFIG to the path of a regular file)\n";

    RunResult r = Run({"login"}, opts);
    EXPECT_EQ(r.code, 1);
    EXPECT_THAT(r.err, ::testing::EndsWith(refusal));
    r = Run({"projects", "use", kProdName, "--token", kSeedToken, "--api-url", url()}, opts);
    EXPECT_EQ(r.code, 1);
    EXPECT_THAT(r.err, ::testing::EndsWith(refusal));

    struct stat st {};
    ASSERT_EQ(::stat(dev.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(Names(special_dir()), std::vector<std::string>{"null"});
}

// A FIFO as config.yml stops every command at once, login and logout included.
TEST_F(FilesTest, AFifoConfigurationFailsAtOnce) {
    fs::create_directories(fs::path(config_path_).parent_path());
    ASSERT_EQ(::mkfifo(config_path_.c_str(), 0600), 0);
    for (const char* cmd : {"status", "login", "logout"}) {
        SCOPED_TRACE(cmd);
        RunResult r = Run({cmd}, {.timeout = std::chrono::seconds(20)});
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.code, 1);
        EXPECT_THAT(r.err, HasSubstr(config_path_));
        EXPECT_THAT(r.err, HasSubstr("not a regular file"));
        EXPECT_TRUE(fs::is_fifo(config_path_));
    }
}

// A signal while the new configuration is being written leaves the old file and no
// temporary file, which would hold the token.
TEST_F(FilesTest, ASignalDuringASaveLeavesNoTemporaryFile) {
    const std::string dir = fs::path(config_path_).parent_path();
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        LoginAs();
        const std::string before = ReadConfig();
        RunResult r;
        RunOptions opts = Held(20000, {.env = {{"VANTYX_NO_UPDATE_CHECK", "1"}}});
        if (sig == SIGINT) {
            opts.sigint_when = "fsync held";
            r = Run({"logout"}, opts);
        } else {
            opts.env["VANTYX_E2E_BIN"] = VantyxBin();
            r = RunProcess({"/bin/sh", "-c",
                            "\"$VANTYX_E2E_BIN\" logout 2>err & pid=$!; "
                            "until grep -q 'fsync held' err 2>/dev/null; do sleep 0.02; done; "
                            "kill -TERM $pid; wait $pid"},
                           Environment(opts), root_, "", std::chrono::seconds(60));
            r.term_signal = r.code > 128 ? r.code - 128 : 0;
            fs::remove(root_ + "/err");
        }
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.term_signal, sig) << r.err;
        EXPECT_EQ(ReadConfig(), before);
        EXPECT_EQ(Names(dir), std::vector<std::string>{"config.yml"});
    }
}

// The end of a run waits 500 ms for the update check; a cache write still going on then
// is cut off and leaves no temporary file.
TEST_F(FilesTest, TheEndOfARunLeavesNoCacheTemporaryFile) {
    sandbox().PutRelease("version.txt", "26.05.1\n");
    LoginAs();
    const std::string dir = fs::path(config_path_).parent_path();
    RunResult r = Run({"status"}, Held(3000, {.env = {{"VANTYX_RELEASE_URL", url()}}}));
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_THAT(r.err, HasSubstr("fsync held")) << "the cache write was not reached";
    EXPECT_EQ(Names(dir), std::vector<std::string>{"config.yml"});
}

}  // namespace
}  // namespace e2e

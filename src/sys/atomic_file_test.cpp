/*
 * Checks that replacing a file either puts the new content in place or leaves the old file alone
 * with no temporary file behind. The fake writer asks its fault hook before a named step and
 * treats a nonzero result as that step's errno, so a test can fail a chosen step or record their
 * order. The real writer is used where the file system itself can produce the failure, each time
 * in a fresh temporary directory.
 */
#include "sys/atomic_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "testing/fake_system.h"
#include "testing/files.h"

namespace sys {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testkit::Names;
using testkit::ReadFile;
using testkit::TempDir;

// The message names the file in the way, even when the directory asked for lies below it: for
// "f/sub" the Windows code finds nothing there, recurses to "f" and returns that call's error
// unchanged.
TEST(MkdirAllTest, FileInTheWay) {
    TempDir tmp;
    std::ofstream(tmp / "f") << "x";
    EXPECT_EQ(MkdirAll(tmp / "f/sub", 0700).Text(), "mkdir " + (tmp / "f") + ": not a directory");
    EXPECT_EQ(MkdirAll(tmp / "f", 0700).Text(), "mkdir " + (tmp / "f") + ": not a directory");
}

// Five steps, each run with both values of the last option, give ten runs. "syncdir" is left out
// because by then the old file has been replaced.
TEST(AtomicWriterTest, FailureAtEveryStepKeepsOldFileAndLeavesNoTemp) {
    FakeAtomicWriter files;
    for (std::string step : {"chmod", "write", "sync", "close", "rename"}) {
        for (bool before : {true, false}) {
            TempDir tmp;
            std::string target = tmp / "vantyx.yml";
            std::ofstream(target) << "old";
            files.fault = [&](std::string_view s) { return s == step ? EIO : 0; };
            base::Error err = files.WriteFile(target, "new", {".vantyx-*.tmp", 0644, before});
            ASSERT_TRUE(err) << step;
            EXPECT_THAT(err.Text(),
                        StartsWith(step + " " + tmp.path() + testkit::NativePath("/.vantyx-")));
            EXPECT_THAT(err.Text(), ::testing::EndsWith(": input/output error"));
            // A failed rename names both paths, so the temporary name, ending in ".tmp", is
            // followed by the target.
            if (step == "rename") {
                EXPECT_THAT(err.Text(), HasSubstr(".tmp " + target + ": "));
            }
            EXPECT_EQ(ReadFile(target), "old") << step;
            EXPECT_EQ(Names(tmp.path()), std::vector<std::string>{"vantyx.yml"}) << step;
        }
    }
}

// An error from WriteFile does not prove that the old content is still there: when syncing the
// directory fails, the target already holds "new". The step is called "syncdir", but the message
// starts with "sync".
TEST(AtomicWriterTest, DirectoryIsSyncedAfterTheRename) {
    FakeAtomicWriter files;
    TempDir tmp;
    std::string target = tmp / "config.yml";
    std::vector<std::string> steps;
    files.fault = [&](std::string_view s) {
        steps.emplace_back(s);
        return s == "syncdir" ? EIO : 0;
    };
    base::Error err = files.WriteFile(target, "new", {".config-*.tmp", 0600, true});
    EXPECT_EQ(steps.back(), "syncdir");
    ASSERT_TRUE(err);
    EXPECT_THAT(err.Text(), StartsWith("sync " + tmp.path()));
    EXPECT_EQ(ReadFile(target), "new");  // the rename itself happened
}

TEST(AtomicWriterTest, RealFailures) {
    RealAtomicWriter files;
    TempDir tmp;
    // The directory does not exist: the temporary file cannot be created.
    base::Error err =
        files.WriteFile(tmp / "missing/config.yml", "x", {".config-*.tmp", 0600, true});
    // The part of the name that replaces the star is random, so only the text before and after it
    // can be compared.
    EXPECT_THAT(err.Text(),
                StartsWith("open " + tmp.path() + testkit::NativePath("/missing/.config-")));
    EXPECT_THAT(err.Text(), ::testing::EndsWith(".tmp: no such file or directory"));

    // A directory where the file should go is refused, and survives.
    fs::create_directory(tmp / "config.yml");
    err = files.WriteFile(tmp / "config.yml", "x", {".config-*.tmp", 0600, true});
    EXPECT_EQ(err.Text(), (tmp / "config.yml") + " is not a regular file; not written");
    EXPECT_TRUE(base::Is(err, ErrNotRegularFile()));
    EXPECT_TRUE(fs::is_directory(tmp / "config.yml"));
    EXPECT_EQ(Names(tmp.path()), std::vector<std::string>{"config.yml"});
}

// "plain.txt" has no directory part, so the temporary file has to go into the working directory.
TEST(AtomicWriterTest, RelativeTargetUsesItsOwnDirectory) {
    RealAtomicWriter files;
    TempDir tmp;
    fs::path cwd = fs::current_path();
    fs::current_path(tmp.path());
    base::Error err = files.WriteFile("plain.txt", "x", {".t-*.tmp", 0644, false});
    // Restored before the assertion, which returns from the test on failure and would leave later
    // tests in the wrong directory.
    fs::current_path(cwd);
    ASSERT_FALSE(err) << err.Text();
    EXPECT_EQ(ReadFile(tmp / "plain.txt"), "x");
}

}  // namespace
}  // namespace sys

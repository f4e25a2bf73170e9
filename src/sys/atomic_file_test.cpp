#include "sys/atomic_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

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
using testkit::Mode;
using testkit::Names;
using testkit::ReadFile;
using testkit::TempDir;

TEST(MkdirAllTest, CreatesParentsWithPermAndKeepsExisting) {
    TempDir tmp;
    mode_t old = ::umask(022);
    EXPECT_FALSE(MkdirAll(tmp / "a/b/c", 0700));
    ::umask(old);
    EXPECT_EQ(Mode(tmp / "a"), 0700u);
    EXPECT_EQ(Mode(tmp / "a/b/c"), 0700u);

    ::chmod((tmp / "a").c_str(), 0755);
    EXPECT_FALSE(MkdirAll(tmp / "a", 0700));
    EXPECT_FALSE(MkdirAll(tmp / "a/b/c/", 0700));
    EXPECT_EQ(Mode(tmp / "a"), 0755u);
}

TEST(MkdirAllTest, FileInTheWay) {
    TempDir tmp;
    std::ofstream(tmp / "f") << "x";
    EXPECT_EQ(MkdirAll(tmp / "f/sub", 0700).Text(), "mkdir " + (tmp / "f") + ": not a directory");
    EXPECT_EQ(MkdirAll(tmp / "f", 0700).Text(), "mkdir " + (tmp / "f") + ": not a directory");
}

TEST(AtomicWriterTest, ReplacesContentAndSetsPerm) {
    RealAtomicWriter files;
    TempDir tmp;
    std::string target = tmp / "config.yml";
    std::ofstream(target) << "old content that is longer";
    ::chmod(target.c_str(), 0644);

    ASSERT_FALSE(files.WriteFile(target, "new", {".config-*.tmp", 0600, true}));
    EXPECT_EQ(ReadFile(target), "new");
    EXPECT_EQ(Mode(target), 0600u);
    EXPECT_EQ(Names(tmp.path()), std::vector<std::string>{"config.yml"});

    ASSERT_FALSE(files.WriteFile(target, "", {".vantyx-*.tmp", 0644, false}));
    EXPECT_EQ(ReadFile(target), "");
    EXPECT_EQ(Mode(target), 0644u);
}

// The permission must be in place before the first byte: the fault function looks at the
// temporary file just before the data goes in.
TEST(AtomicWriterTest, PermissionOrderRelativeToWrite) {
    FakeAtomicWriter files;
    for (bool before : {true, false}) {
        TempDir tmp;
        mode_t perm = before ? 0600 : 0644;
        std::string seen_name;
        mode_t seen_mode = 0;
        files.fault = [&](std::string_view step) {
            if (step == "write") {
                for (const auto& n : Names(tmp.path())) {
                    seen_name = n;
                    seen_mode = Mode(tmp / n);
                }
            }
            return 0;
        };
        mode_t old = ::umask(0);
        base::Error err = files.WriteFile(tmp / "f", "secret", {".config-*.tmp", perm, before});
        ::umask(old);
        ASSERT_FALSE(err) << err.Text();
        EXPECT_THAT(seen_name, ::testing::MatchesRegex(R"(\.config-[0-9]+\.tmp)"));
        // Never more open than owner-only while the data is being written.
        EXPECT_EQ(seen_mode, 0600u) << before;
        EXPECT_EQ(Mode(tmp / "f"), perm);
    }
}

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
            EXPECT_THAT(err.Text(), StartsWith(step + " " + tmp.path() + "/.vantyx-"));
            EXPECT_THAT(err.Text(), ::testing::EndsWith(": input/output error"));
            if (step == "rename") {
                EXPECT_THAT(err.Text(), HasSubstr(".tmp " + target + ": "));
            }
            EXPECT_EQ(ReadFile(target), "old") << step;
            EXPECT_EQ(Names(tmp.path()), std::vector<std::string>{"vantyx.yml"}) << step;
        }
    }
}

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
    EXPECT_THAT(err.Text(), StartsWith("open " + tmp.path() + "/missing/.config-"));
    EXPECT_THAT(err.Text(), ::testing::EndsWith(".tmp: no such file or directory"));

    // A directory where the file should go: the rename fails, the directory survives.
    fs::create_directory(tmp / "config.yml");
    err = files.WriteFile(tmp / "config.yml", "x", {".config-*.tmp", 0600, true});
    EXPECT_THAT(err.Text(), StartsWith("rename " + tmp.path() + "/.config-"));
    EXPECT_THAT(err.Text(), ::testing::EndsWith(" " + (tmp / "config.yml") + ": is a directory"));
    EXPECT_TRUE(fs::is_directory(tmp / "config.yml"));
    EXPECT_EQ(Names(tmp.path()), std::vector<std::string>{"config.yml"});
}

TEST(AtomicWriterTest, RelativeTargetUsesItsOwnDirectory) {
    RealAtomicWriter files;
    TempDir tmp;
    std::string cwd = fs::current_path();
    fs::current_path(tmp.path());
    base::Error err = files.WriteFile("plain.txt", "x", {".t-*.tmp", 0644, false});
    fs::current_path(cwd);
    ASSERT_FALSE(err) << err.Text();
    EXPECT_EQ(ReadFile(tmp / "plain.txt"), "x");
}

}  // namespace
}  // namespace sys

// Modes of created directories and written files, under a umask: POSIX only (Windows has
// no such modes; the Windows layer does not emulate them).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sys/atomic_file.h"
#include "testing/fake_system.h"
#include "testing/files.h"

namespace sys {
namespace {

namespace fs = std::filesystem;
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

}  // namespace
}  // namespace sys

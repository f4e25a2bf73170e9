// Modes of created directories and written files, under a umask: POSIX only (Windows has
// no such modes; the Windows layer does not emulate them).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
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

// Only a regular file, or a link when links are not followed, is ever replaced: a rename
// over a device node would turn /dev/null into a file holding the data.
TEST(AtomicWriterTest, ReplacesOnlyRegularFiles) {
    RealAtomicWriter files;
    struct Case {
        const char* name;
        std::function<void(const std::string& dir)> make;  // makes dir/t
        bool follow;
        bool written;
    } cases[] = {
        {"missing", [](const std::string&) {}, true, true},
        {"regular", [](const std::string& d) { std::ofstream(d + "/t") << "old"; }, true, true},
        {"link to a regular file, followed",
         [](const std::string& d) {
             std::ofstream(d + "/r") << "old";
             fs::create_symlink("r", d + "/t");
         },
         true, true},
        // The link ends in a FIFO of the test's own: should the refusal fail, nothing
        // outside the test's directory is touched.
        {"link to a fifo, replaced",
         [](const std::string& d) {
             ASSERT_EQ(::mkfifo((d + "/f").c_str(), 0600), 0);
             fs::create_symlink("f", d + "/t");
         },
         false, true},
        {"link to a fifo, followed",
         [](const std::string& d) {
             ASSERT_EQ(::mkfifo((d + "/f").c_str(), 0600), 0);
             fs::create_symlink("f", d + "/t");
         },
         true, false},
        {"fifo", [](const std::string& d) { ASSERT_EQ(::mkfifo((d + "/t").c_str(), 0600), 0); },
         false, false},
        {"directory", [](const std::string& d) { fs::create_directory(d + "/t"); }, false, false},
        {"character device",
         [](const std::string& d) {
             if (::mknod((d + "/t").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
                 GTEST_SKIP() << "mknod needs root";
         },
         true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        c.make(tmp.path());
        if (::testing::Test::IsSkipped()) return;
        struct stat before {};
        ::stat((tmp / "t").c_str(), &before);
        base::Error err = files.WriteFile(tmp / "t", "new", {".x-*.tmp", 0600, true, c.follow});
        if (c.written) {
            ASSERT_FALSE(err) << err.Text();
            EXPECT_EQ(ReadFile(tmp / "t"), "new");
            continue;
        }
        ASSERT_TRUE(base::Is(err, ErrNotRegularFile())) << err.Text();
        EXPECT_THAT(err.Text(), ::testing::EndsWith(" is not a regular file; not written"));
        struct stat after {};
        ASSERT_EQ(::stat((tmp / "t").c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
        EXPECT_EQ(after.st_ino, before.st_ino);
        for (const auto& n : Names(tmp.path())) EXPECT_EQ(n.find(".x-"), std::string::npos);
    }
}

}  // namespace
}  // namespace sys

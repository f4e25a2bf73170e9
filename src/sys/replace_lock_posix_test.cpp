// The lock of the upgrade: a private file beside the executable that nobody else can hold.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "sys/files.h"
#include "testing/files.h"

namespace sys {
namespace {

namespace fs = std::filesystem;
using Refusal = ReplaceLock::Refusal;

TEST(ReplaceLockTest, OneHolderAtATimeAndNothingLeftAfter) {
    testkit::TempDir d;
    const std::string exe = d / "vantyx";
    const std::string lockFile = exe + ".lock";
    auto why = Refusal::kNone;
    // The optional lets the test choose when the holder dies: reset() below runs the destructor,
    // and that alone must release the lock and remove the file.
    std::optional<base::Result<ReplaceLock>> first(ReplaceLock::TryLock(exe, &why));
    ASSERT_TRUE(*first) << first->error().Text();
    EXPECT_EQ((*first)->path(), lockFile);
    EXPECT_EQ(testkit::Mode(lockFile), 0600u) << "only its owner can open it";

    // A live holder in the same process must block a second attempt too, and the reason has to be
    // kBusy, not the kForeign that planted files get.
    auto second = ReplaceLock::TryLock(exe, &why);
    ASSERT_FALSE(second);
    EXPECT_EQ(why, Refusal::kBusy);

    first.reset();
    EXPECT_FALSE(fs::exists(lockFile));
    auto third = ReplaceLock::TryLock(exe, &why);
    EXPECT_TRUE(third) << third.error().Text();
}

// Each case puts something at the lock's path before TryLock runs, then checks the refusal, its
// reason and text, and that neither the planted entry nor the file beside it has changed.
TEST(ReplaceLockTest, APlantedLockFileIsRefusedUntouched) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> plant;
        std::string error;  // after the lock file's path
        bool root_only = false;
    } cases[] = {
        {"link", [](const std::string& p) { fs::create_symlink("victim", p); },
         " is not a regular file"},
        {"fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0666), 0); },
         " is not a regular file"},
        {"directory", [](const std::string& p) { fs::create_directory(p); },
         " is not a regular file"},
        // Made by another user, who could hold it: refused, never taken over.
        {"another user's file",
         [](const std::string& p) {
             // Writing an empty string still creates the file, which chown needs. It starts out as
             // root's and ends with an owner other than the effective user 0.
             std::ofstream(p) << "";
             ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
         },
         " belongs to another user", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.root_only && ::geteuid() != 0) continue;  // only root can give files away
        testkit::TempDir d;
        const std::string exe = d / "vantyx";
        // The link case points at the relative name "victim", which resolves in the link's own
        // directory, so this is the file it leads to.
        std::ofstream(d / "victim") << "VICTIM";
        ::chmod((d / "victim").c_str(), 0644);
        c.plant(exe + ".lock");
        // symlink_status describes the link itself; status would follow it and report the regular
        // file behind it.
        const auto before = fs::symlink_status(exe + ".lock");
        auto why = Refusal::kNone;
        auto lock = ReplaceLock::TryLock(exe, &why);
        ASSERT_FALSE(lock);
        EXPECT_EQ(why, Refusal::kForeign);
        EXPECT_EQ(lock.error().Text(), "lock file " + exe + ".lock" + c.error);
        EXPECT_EQ(fs::symlink_status(exe + ".lock").type(), before.type());
        EXPECT_EQ(fs::symlink_status(exe + ".lock").permissions(), before.permissions());
        // Had TryLock followed the link and tightened its target, as it tightens a leftover lock
        // file in the next test, this mode would be 0600.
        EXPECT_EQ(testkit::Mode(d / "victim"), 0644u);
    }
}

TEST(ReplaceLockTest, ALockFileOfOursLeftBehindIsMadePrivateAndReused) {
    testkit::TempDir d;
    const std::string exe = d / "vantyx";
    std::ofstream(exe + ".lock") << "";
    // Set explicitly because the umask usually strips bits from a newly created file; the test
    // needs a mode that is clearly too open.
    ASSERT_EQ(::chmod((exe + ".lock").c_str(), 0666), 0);
    auto why = Refusal::kNone;
    std::optional<base::Result<ReplaceLock>> lock(ReplaceLock::TryLock(exe, &why));
    ASSERT_TRUE(*lock) << lock->error().Text();
    EXPECT_EQ(testkit::Mode(exe + ".lock"), 0600u);
    lock.reset();
    EXPECT_FALSE(fs::exists(exe + ".lock"));
}

}  // namespace
}  // namespace sys

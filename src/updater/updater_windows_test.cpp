// Replacing the executable as Windows allows it: a running or open file cannot be deleted
// or overwritten, and a read-only one cannot be deleted.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "sys/files.h"
#include "sys/remove_on_signal.h"
#include "testing/files.h"
#include "updater/archive_testing.h"
#include "updater/updater.h"

namespace updater {
namespace {

namespace fs = std::filesystem;
using fixtures::ReadAll;
using fixtures::WriteAll;
using testkit::TempDir;

std::wstring Wide(const std::string& path) {
    return fs::path(path).wstring();
}

TEST(ReplaceExecutableWindows, AReadOnlyExecutableIsUpgradedTwice) {
    TempDir d;
    const std::string exe = d / "vantyx.exe";
    WriteAll(exe, "V1");
    ASSERT_TRUE(::SetFileAttributesW(Wide(exe).c_str(), FILE_ATTRIBUTE_READONLY));
    WriteAll(exe + ".new", "V2");
    ASSERT_FALSE(replaceExecutable(exe, exe + ".new", KeepOld::kRename));
    EXPECT_EQ(ReadAll(exe), "V2");
    // The read-only .old goes, at the next start or the next upgrade.
    WriteAll(exe + ".new", "V3");
    base::Error e = replaceExecutable(exe, exe + ".new", KeepOld::kRename);
    ASSERT_FALSE(e) << e.Text();
    EXPECT_EQ(ReadAll(exe), "V3");
    EXPECT_EQ(ReadAll(exe + ".old"), "V2");
}

TEST(ReplaceExecutableWindows, AnOldFileInUseIsNamed) {
    TempDir d;
    const std::string exe = d / "vantyx.exe";
    WriteAll(exe, "V1");
    WriteAll(exe + ".old", "V0, still running");
    // As a running program's image is: open, with no sharing of deletion.
    HANDLE held = ::CreateFileW(Wide(exe + ".old").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    WriteAll(exe + ".new", "V2");
    base::Error e = replaceExecutable(exe, exe + ".new", KeepOld::kRename);
    ::CloseHandle(held);
    ASSERT_TRUE(e);
    EXPECT_THAT(e.Text(), ::testing::StartsWith(
                              "rename current to .old: vantyx.exe or vantyx.exe.old is in use by "
                              "another program (an older vantyx may still be running); close it "
                              "and run `vantyx upgrade` again: rename "));
    EXPECT_EQ(ReadAll(exe), "V1");
}

// A temporary file can be removed while it is still open (by a cleanup, or the Ctrl-C
// handler on its own thread); it is gone once closed.
TEST(TempFilesWindows, AreRemovedWhileOpen) {
    TempDir d;
    auto t = sys::CreateTemp(d.path(), "vantyx-dl-", "");
    ASSERT_TRUE(t) << t.error().Text();
    ASSERT_FALSE(t->file.WriteAll("partial"));
    sys::RemoveQuietly(t->path);
    (void)t->file.Close();
    EXPECT_FALSE(fs::exists(t->path));
}

}  // namespace
}  // namespace updater

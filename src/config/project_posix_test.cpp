// Reading a FIFO or a device, and the modes of a saved project file: POSIX only.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "config/config.h"
#include "testing/fake_system.h"
#include "testing/files.h"

namespace config {
namespace {

using testkit::Mode;
using testkit::Names;
using testkit::ReadFile;
using testkit::TempDir;

const sys::RealAtomicWriter kFiles;

// Byte for byte what SaveTo writes for these values, four-space indent included, since
// LayoutAndPermissions compares the whole text.
const char kLinked[] =
    "version: 1\n"
    "project:\n"
    "    id: 3f1c2a9e-5b7d-4e21-9a6b-0c8d7e6f5a4b\n"
    "    name: My Project\n"
    "app:\n"
    "    id: app-42\n"
    "    name: web\n";

TEST(LoadProjectFileTest, ReadErrors) {
    TempDir tmp;
    auto pf = LoadProjectFile(tmp / "vantyx.yml");
    ASSERT_FALSE(pf);
    EXPECT_EQ(pf.error().Text(), "open " + (tmp / "vantyx.yml") + ": no such file or directory");
    // A directory under the file's own name gets past the open and fails at the read, hence the
    // other verb in the message.
    std::filesystem::create_directories(tmp / "vantyx.yml");
    pf = LoadProjectFile(tmp / "vantyx.yml");
    ASSERT_FALSE(pf);
    EXPECT_EQ(pf.error().Text(), "read " + (tmp / "vantyx.yml") + ": is a directory");

    // Neither a FIFO without a writer nor a device may hold or feed the run.
    std::filesystem::create_directories(tmp / "fifo");
    // A plain blocking open for reading would wait here for a writer, so a regression shows as a
    // hang and not as a failed check.
    ASSERT_EQ(::mkfifo((tmp / "fifo/vantyx.yml").c_str(), 0644), 0);
    std::filesystem::create_directories(tmp / "dev");
    // The name is a symbolic link, so the check for a regular file has to judge the link's target.
    std::filesystem::create_symlink("/dev/zero", tmp / "dev/vantyx.yml");
    for (const char* dir : {"fifo", "dev"}) {
        pf = LoadProjectFile(tmp / dir + "/vantyx.yml");
        ASSERT_FALSE(pf) << dir;
        EXPECT_EQ(pf.error().Text(), "open " + (tmp / dir) + "/vantyx.yml: not a regular file");
    }
}

TEST(SaveToTest, LayoutAndPermissions) {
    TempDir tmp;
    ProjectFile pf;
    pf.Project = {"3f1c2a9e-5b7d-4e21-9a6b-0c8d7e6f5a4b", "My Project"};
    pf.App = {"app-42", "web"};
    // The umask belongs to the whole process and cuts the modes checked below: 077 would turn 0755
    // into 0700. It is put back before the first assertion, which may leave the test early.
    mode_t old = ::umask(022);
    base::Error err = pf.SaveTo(tmp / "new/dir/vantyx.yml", kFiles);
    ::umask(old);
    ASSERT_FALSE(err) << err.Text();
    EXPECT_EQ(ReadFile(tmp / "new/dir/vantyx.yml"), kLinked);
    EXPECT_EQ(pf.Version, 1);
    EXPECT_EQ(pf.Path(), tmp / "new/dir/vantyx.yml");
    EXPECT_EQ(Mode(tmp / "new"), 0755u);
    EXPECT_EQ(Mode(tmp / "new/dir/vantyx.yml"), 0644u);
    // The temporary file must be gone once the save is done.
    EXPECT_EQ(Names(tmp / "new/dir"), std::vector<std::string>{"vantyx.yml"});
}

}  // namespace
}  // namespace config

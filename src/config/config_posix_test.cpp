// Modes, umask and a file its owner cannot read: POSIX only (Windows has no such modes).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/config.h"
#include "sys/atomic_file.h"
#include "testing/fake_system.h"
#include "testing/files.h"

namespace config {
namespace {

using testkit::Mode;
using testkit::Names;
using testkit::ReadFile;
using testkit::TempDir;
using testkit::WriteFile;

// An account without a home directory.
const sys::FakeHost kNoHost;
const sys::RealAtomicWriter kFiles;

// LoadFrom treats only ENOENT as "no configuration". These paths fail for other reasons, and the
// error must come back with its plain "open" or "read" text, without the "parse" prefix.
TEST(LoadTest, UnreadablePaths) {
    TempDir tmp;
    ::mkdir((tmp / "config.yml").c_str(), 0700);
    auto got = LoadFrom(tmp / "config.yml");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Text(), "read " + (tmp / "config.yml") + ": is a directory");

    // A file where a directory should be is not "missing".
    WriteFile(tmp / "file", "x");
    got = LoadFrom(tmp / "file/config.yml");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Text(), "open " + (tmp / "file/config.yml") + ": not a directory");

    // Root may read a file whatever its mode, so the load would succeed and the case would prove
    // nothing.
    if (::geteuid() != 0) {
        WriteFile(tmp / "secret.yml", "api_token: x\n");
        ::chmod((tmp / "secret.yml").c_str(), 0);
        got = LoadFrom(tmp / "secret.yml");
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().Text(), "open " + (tmp / "secret.yml") + ": permission denied");
    }
}

TEST(SaveTest, CreatesPrivateDirectoryAndFile) {
    TempDir tmp;
    sys::FakeEnv env{{"VANTYX_CONFIG", tmp / "new/dir/config.yml"}};
    auto c = Load(env, kNoHost);
    ASSERT_TRUE(c) << c.error().Text();
    c->APIToken = "secret";
    // With the mask at 0, the modes checked below are the ones Save asked for. A mask of 077 would
    // turn a careless 0666 into 0600 and hide the mistake. The mask belongs to the whole process,
    // so it is restored before an assertion can leave the test.
    mode_t old = ::umask(0);
    base::Error err = c->Save(env, kNoHost, kFiles);
    ::umask(old);
    ASSERT_FALSE(err) << err.Text();
    // The intermediate directory is checked too, since Save creates both levels.
    EXPECT_EQ(Mode(tmp / "new"), 0700u);
    EXPECT_EQ(Mode(tmp / "new/dir"), 0700u);
    EXPECT_EQ(Mode(tmp / "new/dir/config.yml"), 0600u);
    EXPECT_EQ(ReadFile(tmp / "new/dir/config.yml"),
              "api_url: https://api.vantyx.dev\napi_token: secret\n");
    EXPECT_EQ(Names(tmp / "new/dir"), std::vector<std::string>{"config.yml"});
}

// An existing directory is left as it is, but the file is replaced by a new one, so its old 0644
// does not survive. The set-up calls chmod explicitly because modes given at creation are reduced
// by the umask.
TEST(SaveTest, ExistingDirectoryKeepsItsPermissionAndFileBecomesPrivate) {
    TempDir tmp;
    ::mkdir((tmp / "d").c_str(), 0755);
    ::chmod((tmp / "d").c_str(), 0755);
    WriteFile(tmp / "d/config.yml", "api_token: old\n");
    ::chmod((tmp / "d/config.yml").c_str(), 0644);
    auto c = LoadFrom(tmp / "d/config.yml");
    ASSERT_TRUE(c);
    ASSERT_FALSE(c->Save(sys::FakeEnv{}, kNoHost, kFiles));
    EXPECT_EQ(Mode(tmp / "d"), 0755u);
    EXPECT_EQ(Mode(tmp / "d/config.yml"), 0600u);
}

}  // namespace
}  // namespace config

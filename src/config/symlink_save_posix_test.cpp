// Saves through a linked config.yml and over a linked vantyx.yml: POSIX only (creating
// symbolic links on Windows needs a privilege, and saves there do not follow them yet).

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "config/config.h"
#include "testing/fake_system.h"
#include "testing/files.h"

namespace config {
namespace {

using ::testing::HasSubstr;
using testkit::ReadFile;
using testkit::TempDir;
using testkit::WriteFile;

TEST(SymlinkSaveTest, ConfigIsWrittenThroughItsLinkAndTheLinkStays) {
    TempDir tmp;
    const std::string target = tmp / "dotfiles/vantyx/config.yml";
    WriteFile(target, "api_token: secret\n");
    std::filesystem::create_directories(tmp / "home/.config/vantyx");
    const std::string link = tmp / "home/.config/vantyx/config.yml";
    // A relative link, as dotfile managers make them.
    ASSERT_EQ(::symlink("../../../dotfiles/vantyx/config.yml", link.c_str()), 0);

    auto cfg = LoadFrom(link);
    ASSERT_TRUE(cfg) << cfg.error().Text();
    EXPECT_EQ(cfg->APIToken, "secret");
    cfg->Clear();
    ASSERT_FALSE(cfg->Save(sys::FakeEnv{}, sys::FakeHost{}, sys::RealAtomicWriter{}));

    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_THAT(ReadFile(target), ::testing::Not(HasSubstr("secret")));
    EXPECT_EQ(ReadFile(link), ReadFile(target));
    EXPECT_EQ(testkit::Names(tmp / "dotfiles/vantyx"), std::vector<std::string>{"config.yml"});
}

TEST(SymlinkSaveTest, LinkFileReplacesALinkAndNeverWritesThroughIt) {
    TempDir tmp;
    const std::string elsewhere = tmp / "elsewhere.txt";
    WriteFile(elsewhere, "keep me\n");
    const std::string path = tmp / "repo/vantyx.yml";
    std::filesystem::create_directories(tmp / "repo");
    ASSERT_EQ(::symlink(elsewhere.c_str(), path.c_str()), 0);

    ProjectFile pf;
    pf.Project = {"p1", "Project"};
    pf.App = {"a1", "web"};
    ASSERT_FALSE(pf.SaveTo(path, sys::RealAtomicWriter()));
    EXPECT_FALSE(std::filesystem::is_symlink(path));
    EXPECT_EQ(ReadFile(elsewhere), "keep me\n");
    EXPECT_THAT(ReadFile(path), HasSubstr("id: a1"));
}

}  // namespace
}  // namespace config

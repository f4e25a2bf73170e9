/*
 * Checks RealWorkdir::Getwd against a table of PWD values, using a temporary directory that holds
 * a symbolic link to the real working directory.
 */
#include "sys/real.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "testing/fake_system.h"

namespace sys {
namespace {

// $PWD is taken only when it names the directory the process is in; the process's own
// working directory is never changed here.
TEST(RealWorkdirTest, PwdWhenItNamesTheCurrentDirectory) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "wd-XXXXXX").string();
    // mkdtemp replaces the X's inside tmpl itself, so it needs a writable buffer.
    const std::string tmp = ::mkdtemp(tmpl.data());
    const std::string physical = std::filesystem::current_path().string();
    std::filesystem::create_symlink(physical, tmp + "/link");

    struct Case {
        const char* name;
        std::optional<std::string> pwd;
        std::string want;
    };
    // The link leads to the same device and inode as "." and is returned as given; the relative
    // path already fails on its first character.
    const Case cases[] = {
        {"unset", std::nullopt, physical},
        {"the physical path", physical, physical},
        {"a link to it", tmp + "/link", tmp + "/link"},
        {"relative", "link", physical},
        {"another directory", tmp, physical},
        {"missing", tmp + "/gone", physical},
        {"empty", "", physical},
    };
    for (const Case& c : cases) {
        FakeEnv env;
        if (c.pwd) env.Set("PWD", *c.pwd);
        auto got = RealWorkdir(env).Getwd();
        ASSERT_TRUE(got) << c.name << ": " << got.error().Text();
        EXPECT_EQ(*got, c.want) << c.name;
    }
    // Removes the link without following it, so the working directory it points to survives.
    std::filesystem::remove_all(tmp);
}

}  // namespace
}  // namespace sys

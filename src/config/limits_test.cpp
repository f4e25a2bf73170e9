// Size and nesting limits of the YAML files.

#include "config/limits.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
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

// A document nesting maps `levels` deep, in block or flow style.
std::string Nested(int levels, bool flow) {
    std::string s;
    if (flow) {
        for (int i = 0; i < levels; ++i) s += "{a: ";
        return s + "1" + std::string(static_cast<size_t>(levels), '}') + "\n";
    }
    for (int i = 0; i < levels - 1; ++i) s += std::string(static_cast<size_t>(i) * 2, ' ') + "a:\n";
    s += std::string(static_cast<size_t>(levels - 1) * 2, ' ') + "b: 1\n";
    return s;
}

TEST(LimitsTest, BothFilesRefuseOversizeAndDeepNesting) {
    struct Case {
        std::string content;
        std::string reason;  // "" when the limits let it through
    } cases[] = {
        {"api_token: x\n# " + std::string(kMaxFileBytes - 16, 'p') + "\n", ""},
        {"api_token: x\n# " + std::string(kMaxFileBytes, 'p') + "\n", "file is larger than 1 MiB"},
        {Nested(64, false), ""},
        {Nested(64, true), ""},
        {Nested(65, false), "yaml: line 65: nesting deeper than 64 levels"},
        {Nested(65, true), "yaml: line 1: nesting deeper than 64 levels"},
        // Old Mac line ends, which the parser reads as line breaks too.
        {[] {
             std::string s = Nested(65, false);
             std::replace(s.begin(), s.end(), '\n', '\r');
             return s;
         }(),
         "yaml: line 65: nesting deeper than 64 levels"},
        {"x: " + std::string(100000, '[') + "\n", "yaml: line 1: nesting deeper than 64 levels"},
        {"- " +
             [] {
                 std::string s;
                 for (int i = 0; i < 70; ++i) s += "- ";
                 return s;
             }() +
             "x\n",
         "yaml: line 1: nesting deeper than 64 levels"},
    };
    for (const auto& c : cases) {
        TempDir tmp;
        WriteFile(tmp / "config.yml", c.content);
        WriteFile(tmp / "vantyx.yml", c.content);
        auto cfg = LoadFrom(tmp / "config.yml");
        auto pf = LoadProjectFile(tmp / "vantyx.yml");
        if (c.reason.empty()) {
            // Past the limits: whatever the decoder makes of it, not a limit error.
            for (const auto& e :
                 {cfg ? base::Error() : cfg.error(), pf ? base::Error() : pf.error()}) {
                EXPECT_THAT(e.Text(), ::testing::Not(HasSubstr("deeper"))) << e.Text();
                EXPECT_THAT(e.Text(), ::testing::Not(HasSubstr("larger"))) << e.Text();
            }
            continue;
        }
        ASSERT_FALSE(cfg) << c.reason;
        ASSERT_FALSE(pf) << c.reason;
        EXPECT_EQ(cfg.error().Text(), "parse " + (tmp / "config.yml") + ": " + c.reason);
        EXPECT_EQ(pf.error().Text(), "parse " + (tmp / "vantyx.yml") + ": " + c.reason);
    }
}

TEST(LimitsTest, AliasesDoNotMultiplyTheCount) {
    // Aliases refer to a node once; the depth is that of the text.
    EXPECT_FALSE(CheckNesting("a: &x {b: {c: 1}}\nd: [*x, *x, *x]\n"));
}

}  // namespace
}  // namespace config

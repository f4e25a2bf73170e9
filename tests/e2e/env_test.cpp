// env export and import as only a real process shows them: a shell sourcing the exported
// file, a FIFO whose writer comes late, devices and a standard input past the limit (the
// commands themselves: src/cmd/env_test.cpp).

#include <gmock/gmock.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "harness.h"

namespace e2e {
namespace {

inline constexpr const char* kApiAppId = "0f1e2d3c-4b5a-4697-8877-66554433a202";
inline constexpr const char* kWorkerAppId = "0f1e2d3c-4b5a-4697-8877-66554433a203";

class EnvTest : public E2E {
  protected:
    void SetUp() override {
        E2E::SetUp();
        LoginAs();
        Link(kProdUuid, kProdName, kWebAppId, "web");
    }

    // The application's variables as the sandbox holds them.
    Json Vars(const std::string& app_id) {
        const Json state = sandbox().State();
        for (const Json& p : state["projects"])
            for (const Json& a : p["applications"])
                if (a["id"] == app_id) return a["env_variables"];
        ADD_FAILURE() << "no application " << app_id;
        return Json::array();
    }
    void WriteWorkFile(const std::string& name, const std::string& content) {
        std::ofstream(work_dir_ + "/" + name, std::ios::binary) << content;
    }
};

TEST_F(EnvTest, ExportThenImportReproducesEveryValue) {
    const std::vector<std::pair<std::string, std::string>> awkward = {
        {"MULTI", "line1\nline2\n"},
        {"CRLF", "a\r\nb"},
        {"QUOTES", "say \"hi\" it's"},
        {"SINGLE", "'quoted'"},
        {"HASH", "a #b"},
        {"LEAD_HASH", "#x"},
        {"DOLLAR", "$HOME ${PATH} $(id) `id`"},
        {"SOURCED", "`touch ran1` $(touch ran2) \\` \"`touch ran3`\""},
        {"SPACES", "  padded  "},
        {"EMPTY", ""},
        {"BACKSLASH", "C:\\dir\\ \\n"},
        {"UNICODE", "héllo 日本 🚀"},
        {"CONTROL", "\x01\x1b[31mred\x7f\tx"},
        {"EQUALS", "=a=b="},
        {"lower_case", "v"},
    };
    std::vector<std::string> args = {"env", "set", "--app", kApiAppId};
    for (const auto& [k, v] : awkward) args.push_back(k + "=" + v);
    RunResult set = Run(args);
    ASSERT_EQ(set.code, 0) << set.err;

    RunResult exported = Run({"env", "export", "--app", kApiAppId});
    ASSERT_EQ(exported.code, 0) << exported.err;
    // A shell sourcing the file sees the values and runs nothing.
    WriteWorkFile(".env", exported.out);
    RunResult sourced =
        RunProcess({"/bin/sh", "-c", "set -a; . ./.env; printf '%s|%s' \"$SOURCED\" \"$DOLLAR\""},
                   {"PATH=/usr/bin:/bin"}, work_dir_, "", std::chrono::seconds(10));
    EXPECT_EQ(sourced.code, 0) << sourced.err;
    EXPECT_EQ(sourced.out, awkward[7].second + "|" + awkward[6].second);
    for (const char* f : {"ran1", "ran2", "ran3"})
        EXPECT_FALSE(std::filesystem::exists(work_dir_ + "/" + f)) << f;
    RunResult imported =
        Run({"env", "import", "--app", kWorkerAppId, "-"}, {.stdin_text = exported.out});
    ASSERT_EQ(imported.code, 0) << imported.err;
    EXPECT_THAT(imported.out, testing::StartsWith("Created LOG_LEVEL\nCreated MULTI\n"));

    Json from = Vars(kApiAppId);
    Json to = Vars(kWorkerAppId);
    ASSERT_EQ(to.size(), from.size());
    ASSERT_EQ(from.size(), awkward.size() + 1);  // with the seeded LOG_LEVEL
    for (size_t i = 0; i < from.size(); ++i) {
        EXPECT_EQ(to[i]["env_key"], from[i]["env_key"]);
        EXPECT_EQ(to[i]["env_val"], from[i]["env_val"]) << from[i]["env_key"];
    }
    for (size_t i = 0; i < awkward.size(); ++i)
        EXPECT_EQ(from[i + 1]["env_val"], awkward[i].second) << awkward[i].first;
    RunResult again = Run({"env", "export", "--app", kWorkerAppId});
    EXPECT_EQ(again.out, exported.out);
}

// Only a regular file or a pipe is read, and at most 16 MiB of it; devices are refused
// before anything is read from them.
TEST_F(EnvTest, DevicesAndStandardInputPastTheLimitSendNothing) {
    struct Case {
        std::vector<std::string> args;
        std::string stdin_text;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"env", "import", "/dev/zero"}, "", "/dev/zero is a character device, not a file\n"},
        {{"env", "import", "/dev/urandom"}, "", "/dev/urandom is a character device, not a file\n"},
        {{"env", "import", "-"},
         std::string((16 << 20) + 1, '#'),
         "standard input is larger than 16 MiB, the most env import reads\n"},
    };
    for (const Case& c : cases) {
        RunResult r = Run(c.args, {.stdin_text = c.stdin_text});
        EXPECT_EQ(r.code, 1) << c.args.back();
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_TRUE(sandbox().Requests().empty());
}

TEST_F(EnvTest, ImportWaitsForThePipesWriter) {
    // The writer comes late: the pipe is waited for, not read as empty.
    const std::string fifo = work_dir_ + "/pipe.env";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Without a reader the open fails instead of waiting, so a broken run ends the test.
        const std::string text = "FROM_PIPE=\"a `b`\"\n";
        for (int i = 0; i < 1000; ++i) {
            int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
                close(fd);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ADD_FAILURE() << "vantyx never opened the pipe";
    });
    RunResult r = Run({"env", "import", "pipe.env"});
    writer.join();
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Created FROM_PIPE\n");
    EXPECT_EQ(Vars(kWebAppId).back()["env_val"], "a `b`");
}

}  // namespace
}  // namespace e2e

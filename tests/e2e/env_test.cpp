// env list/set/unset/export/import against the sandbox.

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

using ::testing::HasSubstr;

inline constexpr const char* kApiAppId = "0f1e2d3c-4b5a-4697-8877-66554433a202";
inline constexpr const char* kWorkerAppId = "0f1e2d3c-4b5a-4697-8877-66554433a203";

std::string stars(size_t n) {
    return std::string(n, '*');
}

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
    std::string VarId(const std::string& app_id, const std::string& key) {
        for (const Json& v : Vars(app_id))
            if (v["env_key"] == key) return v["id"];
        ADD_FAILURE() << "no variable " << key;
        return "";
    }
    static std::string EnvPath(const std::string& app_id) {
        return "/v1/applications/" + app_id + "/env_variables";
    }
    // "METHOD path body" of every request, in order.
    std::vector<std::string> Log() {
        std::vector<std::string> lines;
        for (const Json& r : sandbox().Requests()) {
            std::string line = r["method"].get<std::string>() + " " + r["path"].get<std::string>();
            if (!r["body"].get<std::string>().empty()) line += " " + r["body"].get<std::string>();
            lines.push_back(line);
        }
        return lines;
    }
    void WriteWorkFile(const std::string& name, const std::string& content) {
        std::ofstream(work_dir_ + "/" + name, std::ios::binary) << content;
    }
};

TEST_F(EnvTest, ListMasksValuesKeepingTheirLength) {
    RunResult set = Run({"env", "set", "PIN=abcd", "SIX=abcdef", "UNI=日本語テキスト"});
    ASSERT_EQ(set.code, 0) << set.err;
    sandbox().ClearRequests();

    RunResult r = Run({"env", "list"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, Table({"KEY", "VALUE", "BUILDTIME"},
                           {{"NODE_ENV", "pr" + stars(6) + "on", "no"},
                            {"DATABASE_URL", "po" + stars(44) + "op", "no"},
                            {"SESSION_SECRET", "9f" + stars(12) + "65", "no"},
                            {"PUBLIC_API_BASE", "ht" + stars(20) + "le", "yes"},
                            {"FEATURE_FLAGS", "", "no"},
                            {"PIN", "****", "no"},
                            {"SIX", "ab**ef", "no"},
                            {"UNI", "日本***スト", "no"}}));
    EXPECT_EQ(r.err, "");
    EXPECT_THAT(Log(), testing::ElementsAre("GET " + EnvPath(kWebAppId)));
}

TEST_F(EnvTest, ShowValuesAndJsonGiveFullValues) {
    RunResult r = Run({"env", "list", "--show-values", "ignored-extra-arg"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("| postgres://web:s3cr3t-pa55@db.internal:5432/shop |"));
    EXPECT_THAT(r.out, HasSubstr("| FEATURE_FLAGS   | -  "));

    for (auto args : std::vector<std::vector<std::string>>{
             {"env", "list", "--output", "json"},
             {"env", "list", "--output", "json", "--show-values"}}) {
        RunResult j = Run(args);
        EXPECT_EQ(j.code, 0) << j.err;
        Json vars = Json::parse(j.out);
        ASSERT_EQ(vars.size(), 5u) << j.out;
        EXPECT_EQ(vars[1]["env_val"], "postgres://web:s3cr3t-pa55@db.internal:5432/shop");
        EXPECT_FALSE(vars[0].contains("buildtime"));  // false is left out
        EXPECT_EQ(vars[3]["buildtime"], true);
        EXPECT_EQ(vars[4]["env_val"], "");
    }
}

TEST_F(EnvTest, SetUpdatesExistingKeysAndCreatesOthersInArgumentOrder) {
    std::string nodeEnv = VarId(kWebAppId, "NODE_ENV");
    RunResult r = Run({"env", "set", "NEW=a=b", "NODE_ENV=staging", "EMPTY=", "SP= x "});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Created NEW\nUpdated NODE_ENV\nCreated EMPTY\nCreated SP\n");
    EXPECT_EQ(r.err, "");
    std::string path = EnvPath(kWebAppId);
    EXPECT_THAT(Log(), testing::ElementsAre(
                           "GET " + path, "POST " + path + R"( {"env_key":"NEW","env_val":"a=b"})",
                           "PATCH " + path + "/" + nodeEnv +
                               R"( {"env_key":"NODE_ENV","env_val":"staging"})",
                           "POST " + path + R"( {"env_key":"EMPTY","env_val":""})",
                           "POST " + path + R"( {"env_key":"SP","env_val":" x "})"));

    sandbox().ClearRequests();
    RunResult bt = Run({"env", "set", "--buildtime", "NODE_ENV=prod", "FRESH=1"});
    EXPECT_EQ(bt.code, 0) << bt.err;
    EXPECT_THAT(Log(),
                testing::ElementsAre(
                    "GET " + path,
                    "PATCH " + path + "/" + nodeEnv +
                        R"( {"env_key":"NODE_ENV","env_val":"prod","buildtime":true})",
                    "POST " + path + R"( {"env_key":"FRESH","env_val":"1","buildtime":true})"));
}

TEST_F(EnvTest, AnInvalidPairStopsWithEarlierPairsApplied) {
    for (std::string bad : {"=x", "NOEQUALS"}) {
        sandbox().Reset();
        RunResult r = Run({"env", "set", "A=1", bad, "B=2"});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, "Created A\n");
        EXPECT_EQ(r.err, "invalid pair \"" + bad + "\", expected KEY=VALUE\n");
        EXPECT_THAT(Log(), testing::ElementsAre(
                               "GET " + EnvPath(kWebAppId),
                               "POST " + EnvPath(kWebAppId) + R"( {"env_key":"A","env_val":"1"})"));
    }
}

TEST_F(EnvTest, AKeyGivenTwiceIsCreatedTwice) {
    // The lookup is made once, before the first request: the second pair creates again
    // and the platform refuses it.
    RunResult r = Run({"env", "set", "DUP=1", "DUP=2"});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.out, "Created DUP\n");
    EXPECT_EQ(r.err, "create DUP: API 422: env_key has already been taken\n");
    std::string path = EnvPath(kWebAppId);
    EXPECT_THAT(Log(), testing::ElementsAre(
                           "GET " + path, "POST " + path + R"( {"env_key":"DUP","env_val":"1"})",
                           "POST " + path + R"( {"env_key":"DUP","env_val":"2"})"));
}

TEST_F(EnvTest, RequestFailuresKeepTheirExitCodes) {
    struct Case {
        Json fault;
        std::vector<std::string> args;
        int code;
        std::string err;
    };
    std::string path = EnvPath(kWebAppId);
    std::string nodeEnv = VarId(kWebAppId, "NODE_ENV");
    const std::vector<Case> cases = {
        {{{"method", "GET"}, {"path", path}, {"status", 404}},
         {"env", "list"},
         3,
         "API 404: injected fault\n"},
        {{{"method", "POST"}, {"path", path}, {"status", 403}},
         {"env", "set", "X=1", "Y=2"},
         2,
         "create X: API 403: injected fault\n"},
        {{{"method", "PATCH"}, {"path", path}, {"status", 422}, {"body", {{"errors", {"bad"}}}}},
         {"env", "set", "NODE_ENV=1"},
         3,
         "update NODE_ENV: API 422: bad\n"},
        {{{"method", "DELETE"}, {"path", path}, {"status", 401}},
         {"env", "unset", "NODE_ENV", "SESSION_SECRET"},
         2,
         "delete NODE_ENV: API 401: injected fault\n"},
    };
    for (const Case& c : cases) {
        sandbox().Reset();
        sandbox().Fault(c.fault);
        RunResult r = Run(c.args);
        EXPECT_EQ(r.code, c.code) << c.fault.dump();
        EXPECT_EQ(r.out, "") << c.fault.dump();
        EXPECT_EQ(r.err, c.err);
        // The failing request ends the command: nothing after it is sent.
        EXPECT_EQ(sandbox().Requests().size(), c.args[1] == "list" ? 1u : 2u) << c.fault.dump();
    }
}

TEST_F(EnvTest, UnsetSkipsAbsentKeysAndDeletesTheOthers) {
    std::string secret = VarId(kWebAppId, "SESSION_SECRET");
    // node_env is not NODE_ENV: keys match with their letter case.
    RunResult r = Run({"env", "unset", "MISSING", "node_env", "SESSION_SECRET"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Deleted SESSION_SECRET\n");
    EXPECT_EQ(r.err, "Skipping MISSING (not set)\nSkipping node_env (not set)\n");
    EXPECT_THAT(Log(), testing::ElementsAre("GET " + EnvPath(kWebAppId),
                                            "DELETE " + EnvPath(kWebAppId) + "/" + secret));
    Json vars = Vars(kWebAppId);
    EXPECT_EQ(vars.size(), 4u);
    EXPECT_EQ(vars[0]["env_key"], "NODE_ENV");
}

TEST_F(EnvTest, UnsetOfAKeyGivenTwiceDeletesTwice) {
    std::string id = VarId(kWebAppId, "NODE_ENV");
    RunResult r = Run({"env", "unset", "NODE_ENV", "NODE_ENV"});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.out, "Deleted NODE_ENV\n");
    EXPECT_EQ(r.err, "delete NODE_ENV: API 404: env variable \"" + id + "\" not found\n");
    std::string del = "DELETE " + EnvPath(kWebAppId) + "/" + id;
    EXPECT_THAT(Log(), testing::ElementsAre("GET " + EnvPath(kWebAppId), del, del));
}

TEST_F(EnvTest, ArgumentRulesAndContextErrorsComeFirst) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"env", "set"}, "requires at least 1 arg(s), only received 0\n"},
        {{"env", "unset"}, "requires at least 1 arg(s), only received 0\n"},
        {{"env", "import"}, "accepts 1 arg(s), received 0\n"},
        {{"env", "list"},
         "not logged in. Run `vantyx login` (or set --token / VANTYX_API_TOKEN)\n"},
    };
    WriteConfig("api_url: " + url() + "\n");  // no token
    for (const Case& c : cases) {
        RunResult r = Run(c.args);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_TRUE(sandbox().Requests().empty());
}

TEST_F(EnvTest, ExportWritesADotenvFile) {
    RunResult r = Run({"env", "export"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out,
              "NODE_ENV=production\n"
              "DATABASE_URL=postgres://web:s3cr3t-pa55@db.internal:5432/shop\n"
              "SESSION_SECRET=9f86d081884c7d65\n"
              "PUBLIC_API_BASE=https://api.acme.example\n"
              "FEATURE_FLAGS=\n");
    EXPECT_EQ(r.err, "");
    EXPECT_THAT(Log(), testing::ElementsAre("GET " + EnvPath(kWebAppId)));
}

TEST_F(EnvTest, ExportRefusesKeysADotenvFileCannotHold) {
    RunResult set = Run({"env", "set", "MY-KEY=x", "OK=1", "9LIVES=y"});
    ASSERT_EQ(set.code, 0) << set.err;
    RunResult r = Run({"env", "export"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "cannot export as a dotenv file: invalid keys \"MY-KEY\", \"9LIVES\" (keys must "
              "match [A-Za-z_][A-Za-z0-9_]*)\n");
}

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

TEST_F(EnvTest, ImportAppliesTheFileLikeSet) {
    WriteWorkFile(".env",
                  "# settings\n"
                  "export NODE_ENV=staging\n"
                  "NEW=\"two\\nlines\"\n"
                  "\n"
                  "OTHER='x y' # note\n"
                  "NEW=last\n");
    std::string nodeEnv = VarId(kWebAppId, "NODE_ENV");
    RunResult r = Run({"env", "import", ".env", "--buildtime"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Updated NODE_ENV\nCreated NEW\nCreated OTHER\n");
    std::string path = EnvPath(kWebAppId);
    // NEW is sent once, at its first position, with its last value.
    EXPECT_THAT(Log(),
                testing::ElementsAre(
                    "GET " + path,
                    "PATCH " + path + "/" + nodeEnv +
                        R"( {"env_key":"NODE_ENV","env_val":"staging","buildtime":true})",
                    "POST " + path + R"( {"env_key":"NEW","env_val":"last","buildtime":true})",
                    "POST " + path + R"( {"env_key":"OTHER","env_val":"x y","buildtime":true})"));
}

TEST_F(EnvTest, AFileWithoutVariablesSendsNothing) {
    WriteWorkFile("empty.env", "# nothing here yet\n\n");
    RunResult r = Run({"env", "import", "empty.env"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "No variables in empty.env; nothing to import.\n");
    EXPECT_TRUE(sandbox().Requests().empty());
}

TEST_F(EnvTest, InvalidInputSendsNothing) {
    WriteWorkFile("bad.env", "A=1\nB=\"ok\"\nC=\"x\" y\nD=4\n");
    WriteWorkFile("latin1.env", "A=1\nB=\"ok\"\nC=caf\xe9\nD=4\n");
    WriteWorkFile("big.env", std::string((16 << 20) + 1, '#'));
    struct Case {
        std::vector<std::string> args;
        std::string stdin_text;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"env", "import", "bad.env"}, "", "bad.env:3: unexpected text after closing quote\n"},
        {{"env", "import", "-"},
         "A=1\n2B=x\n",
         "<stdin>:2: invalid key \"2B\", keys must match [A-Za-z_][A-Za-z0-9_]*\n"},
        {{"env", "import", "missing.env"},
         "",
         "open " + work_dir_ + "/missing.env: no such file or directory\n"},
        // Text the platform would store with U+FFFD in place of the bytes.
        {{"env", "import", "latin1.env"}, "", "latin1.env:3: value of C is not valid UTF-8\n"},
        {{"env", "import", "-"},
         "A=\"x\ny\"\nB=\"\xe6\x97\"\nC=\xef\xbf\xbd\n",
         "<stdin>:3: value of B is not valid UTF-8\n"},
        {{"env", "set", "A=1",
          "B=\xff\xfe"
          "bin"},
         "",
         "value of B is not valid UTF-8\n"},
        {{"env", "set", "A=1", "\xc3=1"}, "", "key \"\\xc3\" is not valid UTF-8\n"},
        // Only a regular file or a pipe is read, and at most 16 MiB of it.
        {{"env", "import", "/dev/zero"}, "", "/dev/zero is a character device, not a file\n"},
        {{"env", "import", "/dev/urandom"}, "", "/dev/urandom is a character device, not a file\n"},
        {{"env", "import", "."}, "", "read " + work_dir_ + ": is a directory\n"},
        {{"env", "import", "big.env"},
         "",
         "big.env is larger than 16 MiB, the most env import reads\n"},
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

TEST_F(EnvTest, ImportReadsAPipeLikeStandardInputAndAFileOfExactly16MiB) {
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

    std::string line = "FULL=1\n";
    WriteWorkFile("full.env", std::string((16 << 20) - line.size() - 1, '#') + "\n" + line);
    sandbox().ClearRequests();
    RunResult full = Run({"env", "import", "full.env"});
    EXPECT_EQ(full.code, 0) << full.err;
    EXPECT_EQ(full.out, "Created FULL\n");
    EXPECT_THAT(Log(), testing::ElementsAre(
                           "GET " + EnvPath(kWebAppId),
                           "POST " + EnvPath(kWebAppId) + R"( {"env_key":"FULL","env_val":"1"})"));
}

TEST_F(EnvTest, HelpListsTheDotenvCommands) {
    RunResult r = Run({"env", "--help"});
    EXPECT_THAT(r.out, HasSubstr("Available Commands:\n"
                                 "  export      Print env variables as a dotenv file\n"
                                 "  import      Set env variables from a dotenv file\n"
                                 "  list        List env variables for an application\n"
                                 "  set         Set one or more env variables\n"
                                 "  unset       Delete env variables by key\n"));
    RunResult exp = Run({"env", "export", "--help"});
    EXPECT_THAT(exp.out, HasSubstr("Values are printed in full"));
    EXPECT_THAT(exp.out, HasSubstr("build-time flag of a variable is not part of a dotenv file"));
}

}  // namespace
}  // namespace e2e

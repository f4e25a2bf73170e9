/*
 * Runs the hidden completion requests and the `completion` command through the whole command tree
 * and compares the candidates, the messages, the exit codes and, where names come from the API,
 * the requests sent. Expected output holds one candidate a line, with a tab before its
 * description, and ends in ":4" when file names are ruled out or ":0" for the shell's default.
 * Standard error repeats that directive in words. Cases without stubbed replies drive a Harness
 * directly; the others are tables given to RunCases. The request lines and bodies declared halfway
 * down are shared by the tests after them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli/completion.h"
#include "testing/command_cases.h"
#include "testing/command_harness.h"

namespace cmd {
namespace {

using harness::Harness;

// What a subcommand offers for "-" before its own flags. At the root, --help and --version are
// sorted in among these instead, so that case spells out its whole list.
const char kGlobalFlagCandidates[] =
    "--api-url\tOverride API base URL (env VANTYX_API_URL)\n"
    "--app\tApplication UUID or name; overrides vantyx.yml (env VANTYX_APP_ID)\n"
    "--no-color\tDisable ANSI colors in output\n"
    "--output\tOutput format: table or json\n"
    "--project\tProject UUID or name; overrides vantyx.yml and active project\n"
    "--token\tAPI token (env VANTYX_API_TOKEN); overrides config\n";

TEST(CompletionTest, RequestsOnTheCommandTree) {
    // The words after the request name are the command line so far, the last one being the word to
    // complete. "app" and "deployment" also reach their groups. The two values of --output are
    // listed whatever was typed, so "--output=t" still gets json. `apps get` does try to complete
    // IDs, but the unreadable configuration written below turns its answer into the default, ":0".
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"__complete", ""},
         "apps\tManage applications\n"
         "completion\tGenerate the autocompletion script for the specified shell\n"
         "deploy\tTrigger a new deployment for an application\n"
         "deployments\tInspect deployments\n"
         "domains\tManage custom domains\n"
         "env\tManage environment variables\n"
         "help\tHelp about any command\n"
         "link\tLink the current directory to a Vantyx project and application\n"
         "login\tAuthenticate against Vantyx via the browser\n"
         "logout\tClear the locally stored API token\n"
         "projects\tManage active project\n"
         "status\tShow which Vantyx project/app this directory is linked to\n"
         "unlink\tRemove the vantyx.yml in the current directory\n"
         "upgrade\tDownload and install the latest CLI release\n"
         "whoami\tShow the authenticated user and active project\n"
         ":4\n"},
        {{"__completeNoDesc", "d"}, "deploy\ndeployments\ndomains\n:4\n"},
        // The subcommands of a group (the shells' own tests leave the list to these).
        {{"__complete", "apps", ""},
         "create\tCreate a new application\n"
         "delete\tDelete an application (defaults to the linked app)\n"
         "get\tShow details for a single application (defaults to the linked app)\n"
         "list\tList applications in the active project\n"
         ":4\n"},
        {{"__completeNoDesc", "app", "l"}, "list\n:4\n"},
        {{"__complete", "-"},
         "--api-url\tOverride API base URL (env VANTYX_API_URL)\n"
         "--app\tApplication UUID or name; overrides vantyx.yml (env VANTYX_APP_ID)\n"
         "--help\thelp for vantyx\n"
         "-h\thelp for vantyx\n"
         "--no-color\tDisable ANSI colors in output\n"
         "--output\tOutput format: table or json\n"
         "--project\tProject UUID or name; overrides vantyx.yml and active project\n"
         "--token\tAPI token (env VANTYX_API_TOKEN); overrides config\n"
         "--version\tversion for vantyx\n"
         "-v\tversion for vantyx\n"
         ":4\n"},
        {{"__complete", "domains", "list", "-"},
         std::string(kGlobalFlagCandidates) + "--help\thelp for list\n-h\thelp for list\n:4\n"},
        {{"__completeNoDesc", "--project", "p1", "deployment", "l"}, "list\nlogs\n:4\n"},
        {{"__complete", "apps", "list", "--output", ""}, "json\ntable\n:4\n"},
        {{"__complete", "env", "list", "--output=t"}, "json\ntable\n:4\n"},
        {{"__complete", "apps", "get", ""}, ":0\n"},
        {{"__complete", "--token", ""}, ":0\n"},
        {{"__complete", "completion", "zsh", ""}, ":4\n"},
        {{"__completeNoDesc", "help", "dom"}, "domains\n:4\n"},
    };
    for (const auto& c : cases) {
        // A new harness for each case, so that no files or state carry over from one request to
        // the next.
        Harness h;
        // A completion request reads neither file: broken ones change nothing.
        h.WriteConfig("api_token: [unclosed\n");
        h.WriteFile(h.workdir() + "/vantyx.yml", "project: [unclosed\n");
        auto r = h.Run(c.args);
        // Put into each message, since the cases have no names of their own.
        const std::string line = ::testing::PrintToString(c.args);
        EXPECT_EQ(r.code, 0) << line << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << line;
        // The requests bypass the root hook. That is what lets them answer beside a broken
        // vantyx.yml, which stops the script commands in ScriptCommandsRunTheRootHook.
        EXPECT_FALSE(r.hookRan) << line;
        // Only the common start is compared, because the directive named after it differs between
        // the cases.
        EXPECT_TRUE(r.err.starts_with("Completion ended with directive: ShellCompDirective"))
            << line << ": " << r.err;
    }
}

TEST(CompletionTest, NamesHoldingControlsAreLeftOut) {
    // Offered raw, the shell would list these as they are (a C1 CSI, a bidi override);
    // nobody could type them either. Their descriptions are escaped instead.
    const std::string kProjects =
        R"({"projects":[{"id":"p1","name":"Acme"},{"id":"p2","name":"Acme\u009b2J"},)"
        R"({"id":"p3","name":"Acme\u202egnp.exe"},{"id":"p4","name":"Acme\u0085x"},)"
        R"({"id":"p5","name":"Acme\tTab"},{"id":"p6","name":"Acme \u00e9t\u00e9"}]})";
    // The control sits in the name of the first application but in the IDs of the other two, so
    // one body serves both directions. Completing names drops the first and shows the other IDs
    // escaped; completing IDs keeps just a1, with its name escaped.
    const std::string kApps =
        R"({"applications":[{"id":"a1","name":"web\u202e"},{"id":"a\u009b2","name":"worker"},)"
        R"({"id":"a\u20663","name":"api"}]})";
    const std::string names = "Completion ended with directive: ShellCompDirectiveNoFileComp\n";
    // "acme" matches "Acme" because names are compared without regard to case. Of the six projects
    // p1 and p6 remain: accented letters are no reason to leave a name out. A tab is one, and it
    // would also be taken for the separator before the description.
    harness::RunCases({
        {.name = "project names",
         .args = {"__complete", "projects", "use", "acme"},
         .api = {harness::Reply("GET /v1/projects", kProjects)},
         .out = "Acme\tp1\nAcme \u00e9t\u00e9\tp6\n:4\n",
         .err = names},
        {.name = "application names",
         .args = {"__complete", "deploy", "--app", ""},
         .api = {harness::Reply("GET /v1/applications?page=1", kApps)},
         .out = "worker\ta\\u009b2\napi\ta\\u20663\n:4\n",
         .err = names},
        {.name = "application IDs",
         .args = {"__complete", "apps", "get", "a"},
         .api = {harness::Reply("GET /v1/applications?page=1", kApps)},
         .out = "a1\tweb\\u202e\n:4\n",
         .err = names},
    });
}

const std::string kUP = "5b0e6c1a-3f2d-4c8e-9a71-0d4e2b6f8a13";
// Its first four digits are the word typed in the case that completes a project by the start of
// its UUID; no project name begins with them.
const std::string kUS = "9c7a2e55-81d4-4b0f-b6e3-47a1c9d20e68";
// From here on these two names are request lines, used both as stub routes and as expected
// requests. In the test above, the same names are local reply bodies.
const std::string kProjects = "GET /v1/projects";
const std::string kApps = "GET /v1/applications?page=1";
// The first two projects are described by their uuid although they also have an id. The third has
// no uuid, so its id, 1077, appears instead.
const std::string kThreeProjects =
    R"({"projects":[{"id":"1042","uuid":")" + kUP +
    R"(","name":"Acme Production"},{"id":"1043","uuid":")" + kUS +
    R"(","name":"Acme Staging"},{"id":"1077","name":"Side Projects"}]})";
// These are 35 characters, and the digit added to each application completes the 36 of a UUID.
// Typing this prefix therefore matches all four IDs.
const std::string kA = "0f1e2d3c-4b5a-4697-8877-66554433a20";  // and 1 to 4
// The order is not alphabetical, and the expected candidates keep it: they come out as the API
// lists them.
const std::string kFourApps = R"({"applications":[{"id":")" + kA + R"(1","name":"web"},{"id":")" +
                              kA + R"(2","name":"api"},{"id":")" + kA +
                              R"(3","name":"worker"},{"id":")" + kA +
                              R"(4","name":"legacy-batch"}]})";
// Goes with ":4" on standard output, also when no name matched: an empty list still keeps file
// names out.
const std::string kNamesErr = "Completion ended with directive: ShellCompDirectiveNoFileComp\n";
// Goes with ":0", the answer to a failure or to a position that has no name completion.
const std::string kDefaultErr = "Completion ended with directive: ShellCompDirectiveDefault\n";

// Every file below the harness's root, with its content ("" for a directory).
std::map<std::string, std::string> filesBelow(const Harness& h) {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(h.root())) {
        // Directories are recorded too, so one that a request merely created would show up in the
        // comparison. The keys are paths in the platform's own form, which is why the expected map
        // is built with NativePath.
        out[e.path().string()] = e.is_directory() ? "" : h.ReadFile(e.path().string());
    }
    return out;
}

// Names of projects and applications, and application IDs, from the API; only reads.
TEST(CompletionTest, NamesFromTheAPI) {
    // Builds a case from the words as typed and the expected output, from which the message on
    // standard error follows.
    auto complete = [](std::vector<std::string> words, harness::Routes api, std::string out,
                       std::vector<std::string> requests) {
        words.insert(words.begin(), "__complete");
        // The order matters: initializers run from top to bottom, so the name is printed from
        // words before the next line moves them away. Likewise out is copied, not moved, because
        // .err reads it again.
        return harness::Case{.name = ::testing::PrintToString(words),
                             .args = std::move(words),
                             .api = std::move(api),
                             .out = out,
                             .err = out == ":0\n" ? kDefaultErr : kNamesErr,
                             .requests = std::move(requests)};
    };
    const auto projects = harness::Reply(kProjects, kThreeProjects);
    const auto apps = harness::Reply(kApps, kFourApps);
    // With --project the requests come in a fixed order: the project is resolved first, then its
    // applications are listed, and "Side" is enough to find "Side Projects". A second argument is
    // answered before any work is done, so those two cases expect no request at all. "zzz" matches
    // nothing and still ends in ":4", unlike a failure.
    harness::RunCases({
        complete(
            {"projects", "use", ""}, {projects},
            "Acme Production\t" + kUP + "\nAcme Staging\t" + kUS + "\nSide Projects\t1077\n:4\n",
            {kProjects}),
        complete({"projects", "use", "acme s"}, {projects}, "Acme Staging\t" + kUS + "\n:4\n",
                 {kProjects}),
        // The start of a UUID: the identifiers too.
        complete({"projects", "use", "9c7a"}, {projects}, kUS + "\tAcme Staging\n:4\n",
                 {kProjects}),
        complete({"status", "--project", "Si"}, {projects}, "Side Projects\t1077\n:4\n",
                 {kProjects}),
        complete({"projects", "use", "zzz"}, {projects}, ":4\n", {kProjects}),
        // --app: names of the resolved project (the active one, or --project), ID described.
        complete({"apps", "get", "--app", "w"}, {apps},
                 "web\t" + kA + "1\nworker\t" + kA + "3\n:4\n", {kApps}),
        complete({"--project", "Acme Staging", "deploy", "--app", ""},
                 {projects, harness::Reply(kApps, R"({"applications":[{"id":"a301",)"
                                                  R"("name":"web-staging"}]})")},
                 "web-staging\ta301\n:4\n", {kProjects, kApps}),
        // The argument of get and delete is an ID: IDs, name described.
        complete(
            {"apps", "delete", kA}, {apps},
            kA + "1\tweb\n" + kA + "2\tapi\n" + kA + "3\tworker\n" + kA + "4\tlegacy-batch\n:4\n",
            {kApps}),
        complete({"apps", "get", "--project", "Side", ""},
                 {projects, harness::Reply(kApps, R"({"applications":[{"id":"a401",)"
                                                  R"("name":"blog"}]})")},
                 "a401\tblog\n:4\n", {kProjects, kApps}),
        // One argument only: the second position keeps its default answer.
        complete({"apps", "get", kA + "1", ""}, {}, ":0\n", {}),
        complete({"projects", "use", "web", ""}, {}, ":0\n", {}),
        {.name = "without descriptions",
         .args = {"__completeNoDesc", "projects", "use", "Acme"},
         .api = {projects},
         .out = "Acme Production\nAcme Staging\n:4\n",
         .err = kNamesErr,
         .requests = {{kProjects}}},
    });
}

// Whatever goes wrong, the position gets its default answer and nothing is written.
TEST(CompletionTest, AnythingWrongGivesTheDefaultAnswerAndWritesNothing) {
    // The first three setups fail before anything is sent: there is no token, or one of the files
    // cannot be parsed. The last two reach the API and differ in whether the request is repeated.
    const struct {
        std::string name;
        std::string config;
        std::string link;
        int status;  // of every reply; 0: no request is made
    } setups[] = {
        {"no token", "api_url: http://127.0.0.1:1\n", "", 0},
        {"a configuration that cannot be read", "api_token: [unclosed\n", "", 0},
        {"a link file that cannot be read", harness::kLoggedIn, "project: [unclosed\n", 0},
        {"a refused token", harness::kLoggedIn, "", 401},
        {"a server error, retried", harness::kLoggedIn, "", 503},
    };
    // One position for each kind of completion: project names, application names and application
    // IDs. Together with the five setups this makes 15 cases.
    const std::vector<std::vector<std::string>> positions = {
        {"__complete", "projects", "use", ""},
        {"__complete", "apps", "get", "--app", ""},
        {"__complete", "apps", "delete", ""}};
    std::vector<harness::Case> cases;
    for (const auto& setup : setups) {
        for (const auto& words : positions) {
            const std::string route = words[1] == "projects" ? kProjects : kApps;
            // A 503 is tried four times, the first request and three more, while a 401 is final
            // after one. Status 0 gives an empty list below, which demands that no request was
            // made.
            const int attempts = setup.status == 503 ? 4 : setup.status ? 1 : 0;
            cases.push_back(
                {.name = setup.name + " " + ::testing::PrintToString(words),
                 .args = words,
                 .api = setup.status ? harness::Routes{harness::Reply(route, "{}", setup.status)}
                                     : harness::Routes{},
                 .config = setup.config,
                 .link = setup.link,
                 .out = ":0\n",
                 .err = kDefaultErr,
                 .requests = std::vector<std::string>(attempts, route),
                 .after = [setup](const Harness& h) {
                     // The complete expected tree: the configuration directory, its file with
                     // unchanged content, and the working directory. An added file or directory or
                     // a rewritten configuration makes the maps differ.
                     std::map<std::string, std::string> want = {
                         {h.root() + testkit::NativePath("/config"), ""},
                         {h.configPath(), setup.config},
                         {h.workdir(), ""}};
                     // An empty link means that the case starts without a vantyx.yml, so none may
                     // exist afterwards either.
                     if (!setup.link.empty())
                         want[h.workdir() + testkit::NativePath("/vantyx.yml")] = setup.link;
                     EXPECT_EQ(filesBelow(h), want);
                 }});
        }
    }
    harness::RunCases(cases);
}

TEST(CompletionTest, ScriptCommandsRunTheRootHook) {
    Harness h;
    auto r = h.Run({"completion", "bash"});
    EXPECT_EQ(r.code, 0) << r.err;
    // Compared with the generator's own result, so the test checks the arguments passed on, here
    // the program name and descriptions switched on, without repeating the script's text.
    EXPECT_EQ(r.out, cli::BashCompletionScript("vantyx", true));
    EXPECT_TRUE(r.hookRan);

    r = h.Run({"completion", "fish", "--no-descriptions"});
    EXPECT_EQ(r.out, cli::FishCompletionScript("vantyx", false));

    // Done last because the file stays in the working directory and would break the runs above.
    // The hook loads it, so a script command fails here with code 1 where a completion request
    // would still answer.
    h.WriteFile(h.workdir() + "/vantyx.yml", "project: [unclosed\n");
    r = h.Run({"completion", "zsh"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.starts_with("load vantyx.yml: ")) << r.err;
}

TEST(CompletionTest, BashHelp) {
    Harness h;
    auto r = h.Run({"completion", "bash", "--help"});
    EXPECT_EQ(r.code, 0);
    // The whole help is compared, so the wording of the global flags is repeated here: a change to
    // one of them must also be made in kGlobalFlagCandidates and in the root's "-" case.
    EXPECT_EQ(r.out,
              "Generate the autocompletion script for the bash shell.\n"
              "\n"
              "This script depends on the 'bash-completion' package.\n"
              "If it is not installed already, you can install it via your OS's package "
              "manager.\n"
              "\n"
              "To load completions in your current shell session:\n"
              "\n"
              "\tsource <(vantyx completion bash)\n"
              "\n"
              "To load completions for every new session, execute once:\n"
              "\n"
              "#### Linux:\n"
              "\n"
              "\tvantyx completion bash > /etc/bash_completion.d/vantyx\n"
              "\n"
              "#### macOS:\n"
              "\n"
              "\tvantyx completion bash > $(brew --prefix)/etc/bash_completion.d/vantyx\n"
              "\n"
              "You will need to start a new shell for this setup to take effect.\n"
              "\n"
              "Usage:\n"
              "  vantyx completion bash\n"
              "\n"
              "Flags:\n"
              "  -h, --help              help for bash\n"
              "      --no-descriptions   disable completion descriptions\n"
              "\n"
              "Global Flags:\n"
              "      --api-url string   Override API base URL (env VANTYX_API_URL)\n"
              "      --app string       Application UUID or name; overrides vantyx.yml (env "
              "VANTYX_APP_ID)\n"
              "      --no-color         Disable ANSI colors in output\n"
              "      --output string    Output format: table or json (default \"table\")\n"
              "      --project string   Project UUID or name; overrides vantyx.yml and active "
              "project\n"
              "      --token string     API token (env VANTYX_API_TOKEN); overrides config\n");
    // Help is printed without the root hook, whereas the same command without --help runs it.
    EXPECT_FALSE(r.hookRan);
}

}  // namespace
}  // namespace cmd

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/completion.h"
#include "testing/command_cases.h"
#include "testing/command_harness.h"

namespace cmd {
namespace {

using testing::Harness;

const char kGlobalFlagCandidates[] =
    "--api-url\tOverride API base URL (env VANTYX_API_URL)\n"
    "--app\tApplication UUID or name; overrides vantyx.yml (env VANTYX_APP_ID)\n"
    "--no-color\tDisable ANSI colors in output\n"
    "--output\tOutput format: table or json\n"
    "--project\tProject UUID or name; overrides vantyx.yml and active project\n"
    "--token\tAPI token (env VANTYX_API_TOKEN); overrides config\n";

TEST(CompletionTest, RequestsOnTheCommandTree) {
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
        Harness h;
        // A completion request reads neither file: broken ones change nothing.
        h.WriteConfig("api_token: [unclosed\n");
        h.WriteFile(h.workdir() + "/vantyx.yml", "project: [unclosed\n");
        auto r = h.Run(c.args);
        const std::string line = ::testing::PrintToString(c.args);
        EXPECT_EQ(r.code, 0) << line << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << line;
        EXPECT_FALSE(r.hookRan) << line;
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
    const std::string kApps =
        R"({"applications":[{"id":"a1","name":"web\u202e"},{"id":"a\u009b2","name":"worker"},)"
        R"({"id":"a\u20663","name":"api"}]})";
    const std::string names = "Completion ended with directive: ShellCompDirectiveNoFileComp\n";
    testing::RunCases({
        {.name = "project names",
         .args = {"__complete", "projects", "use", "acme"},
         .api = {testing::Reply("GET /v1/projects", kProjects)},
         .out = "Acme\tp1\nAcme \u00e9t\u00e9\tp6\n:4\n",
         .err = names},
        {.name = "application names",
         .args = {"__complete", "deploy", "--app", ""},
         .api = {testing::Reply("GET /v1/applications?page=1", kApps)},
         .out = "worker\ta\\u009b2\napi\ta\\u20663\n:4\n",
         .err = names},
        {.name = "application IDs",
         .args = {"__complete", "apps", "get", "a"},
         .api = {testing::Reply("GET /v1/applications?page=1", kApps)},
         .out = "a1\tweb\\u202e\n:4\n",
         .err = names},
    });
}

TEST(CompletionTest, ScriptCommandsRunTheRootHook) {
    Harness h;
    auto r = h.Run({"completion", "bash"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, cli::BashCompletionScript("vantyx", true));
    EXPECT_TRUE(r.hookRan);

    r = h.Run({"completion", "fish", "--no-descriptions"});
    EXPECT_EQ(r.out, cli::FishCompletionScript("vantyx", false));

    h.WriteFile(h.workdir() + "/vantyx.yml", "project: [unclosed\n");
    r = h.Run({"completion", "zsh"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.starts_with("load vantyx.yml: ")) << r.err;
}

TEST(CompletionTest, BashHelp) {
    Harness h;
    auto r = h.Run({"completion", "bash", "--help"});
    EXPECT_EQ(r.code, 0);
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
    EXPECT_FALSE(r.hookRan);
}

}  // namespace
}  // namespace cmd

/*
 * Runs whole command lines through the harness and compares what a user or script would see: both
 * output streams, the exit code and whether the pre-run hook ran. A test first writes files or
 * sets variables in its Harness, then calls Run, and may look at the options of the latest run
 * through last(). Files and environment stay in place between runs of one Harness, which the
 * precedence test builds on, while the table tests take a new one for each case.
 */
#include "cmd/root.h"

#include <gtest/gtest.h>

#include "api/client.h"
#include "testing/command_harness.h"
#include "version/version.h"

namespace cmd {
namespace {

using harness::Harness;

// Compared in full, so a new command, flag or changed description in newRoot has to be entered
// here too. Commands stand in alphabetical order, not in the order they are added. Names are
// padded to 11 characters plus a space: "deployments" has exactly 11 and is followed by one space,
// "apps" by eight.
const char kRootHelp[] =
    "The vantyx CLI lets humans and AI coding tools manage Vantyx applications, deployments, "
    "env vars, projects and domains via the public API.\n"
    "\n"
    "Usage:\n"
    "  vantyx [command]\n"
    "\n"
    "Available Commands:\n"
    "  apps        Manage applications\n"
    "  completion  Generate the autocompletion script for the specified shell\n"
    "  deploy      Trigger a new deployment for an application\n"
    "  deployments Inspect deployments\n"
    "  domains     Manage custom domains\n"
    "  env         Manage environment variables\n"
    "  help        Help about any command\n"
    "  link        Link the current directory to a Vantyx project and application\n"
    "  login       Authenticate against Vantyx via the browser\n"
    "  logout      Clear the locally stored API token\n"
    "  projects    Manage active project\n"
    "  status      Show which Vantyx project/app this directory is linked to\n"
    "  unlink      Remove the vantyx.yml in the current directory\n"
    "  upgrade     Download and install the latest CLI release\n"
    "  whoami      Show the authenticated user and active project\n"
    "\n"
    "Flags:\n"
    "      --api-url string   Override API base URL (env VANTYX_API_URL)\n"
    "      --app string       Application UUID or name; overrides vantyx.yml (env VANTYX_APP_ID)\n"
    "  -h, --help             help for vantyx\n"
    "      --no-color         Disable ANSI colors in output\n"
    "      --output string    Output format: table or json (default \"table\")\n"
    "      --project string   Project UUID or name; overrides vantyx.yml and active project\n"
    "      --token string     API token (env VANTYX_API_TOKEN); overrides config\n"
    "  -v, --version          version for vantyx\n"
    "\n"
    "Use \"vantyx [command] --help\" for more information about a command.\n";

// The persistent flags as subcommands show them. Help and version are absent because root's own
// copies are not inherited: each command lists its own -h, and "apps -v" is an error.
const char kGlobalFlags[] =
    "Global Flags:\n"
    "      --api-url string   Override API base URL (env VANTYX_API_URL)\n"
    "      --app string       Application UUID or name; overrides vantyx.yml (env VANTYX_APP_ID)\n"
    "      --no-color         Disable ANSI colors in output\n"
    "      --output string    Output format: table or json (default \"table\")\n"
    "      --project string   Project UUID or name; overrides vantyx.yml and active project\n"
    "      --token string     API token (env VANTYX_API_TOKEN); overrides config\n";

// Covers each shape of help screen: the root, command groups with and without aliases, and single
// commands with long text, examples or defaults.
TEST(RootTest, HelpScreens) {
    // A group shows "[command]" in its usage line and ends with the hint about --help; the screens
    // of single commands below have "[flags]" and no such hint.
    const std::string apps =
        "Manage applications\n"
        "\n"
        "Usage:\n"
        "  vantyx apps [command]\n"
        "\n"
        "Aliases:\n"
        "  apps, app\n"
        "\n"
        "Available Commands:\n"
        "  create      Create a new application\n"
        "  delete      Delete an application (defaults to the linked app)\n"
        "  get         Show details for a single application (defaults to the linked app)\n"
        "  list        List applications in the active project\n"
        "\n"
        "Flags:\n"
        "  -h, --help   help for apps\n"
        "\n" +
        std::string(kGlobalFlags) +
        "\n"
        "Use \"vantyx apps [command] --help\" for more information about a command.\n";
    // Here the long description replaces the one-line summary seen in the root list. Flags are
    // sorted by name, and the descriptions line up after the longest entry, "--wait-timeout
    // duration".
    const std::string deploy =
        "Triggers a deployment for the application linked via vantyx.yml. Override\n"
        "with --app <id|name> or VANTYX_APP_ID.\n"
        "\n"
        "With --wait, the command streams the deployment's build/release logs until\n"
        "the deployment reaches a terminal state (available / failed / expired).\n"
        "Pass --no-logs to suppress log streaming and fall back to a spinner.\n"
        "\n"
        "Usage:\n"
        "  vantyx deploy [flags]\n"
        "\n"
        "Flags:\n"
        "  -h, --help                    help for deploy\n"
        "      --image-tag string        Image tag (for prebuilt_image apps)\n"
        "      --last                    Redeploy the most recent deployment\n"
        "      --no-logs                 With --wait, don't stream build/release logs (show a "
        "spinner instead)\n"
        "      --redeploy string         Redeploy an existing deployment by ID\n"
        "      --wait                    Poll until the deployment reaches a terminal state\n"
        "      --wait-timeout duration   Maximum time to wait when --wait is set (default "
        "20m0s)\n"
        "\n" +
        std::string(kGlobalFlags);
    // The usage line shows the command's own argument pattern before "[flags]".
    const std::string envSet =
        "Set one or more env variables\n"
        "\n"
        "Usage:\n"
        "  vantyx env set KEY=VALUE [KEY=VALUE ...] [flags]\n"
        "\n"
        "Flags:\n"
        "      --buildtime   Expose variable at build time as well\n"
        "  -h, --help        help for set\n"
        "\n" +
        std::string(kGlobalFlags);
    const std::string env =
        "Manage environment variables\n"
        "\n"
        "Usage:\n"
        "  vantyx env [command]\n"
        "\n"
        "Available Commands:\n"
        "  export      Print env variables as a dotenv file\n"
        "  import      Set env variables from a dotenv file\n"
        "  list        List env variables for an application\n"
        "  set         Set one or more env variables\n"
        "  unset       Delete env variables by key\n"
        "\n"
        "Flags:\n"
        "  -h, --help   help for env\n"
        "\n" +
        std::string(kGlobalFlags) +
        "\n"
        "Use \"vantyx env [command] --help\" for more information about a command.\n";
    // The only screen here with an examples section, which stands between usage and flags.
    const std::string envExport =
        "Print every env variable of the application to standard output as a dotenv file,\n"
        "one KEY=VALUE line each, in the order the platform lists them.\n"
        "\n"
        "Values are printed in full, not masked: keep the file private.\n"
        "The build-time flag of a variable is not part of a dotenv file and is not printed\n"
        "(pass --buildtime to `env import` to set it).\n"
        "\n"
        "Usage:\n"
        "  vantyx env export [flags]\n"
        "\n"
        "Examples:\n"
        "  vantyx env export > .env\n"
        "\n"
        "Flags:\n"
        "  -h, --help   help for export\n"
        "\n" +
        std::string(kGlobalFlags);
    // Pins how an integer flag shows its default: without quotes, whereas the string default in
    // the login screen is quoted.
    const std::string deploymentsList =
        "List deployments for an application\n"
        "\n"
        "Usage:\n"
        "  vantyx deployments list [flags]\n"
        "\n"
        "Flags:\n"
        "  -h, --help        help for list\n"
        "      --limit int   Max number of deployments to return (default 25)\n"
        "\n" +
        std::string(kGlobalFlags);
    // Durations print in full units, so five minutes appear as "5m0s".
    const std::string login =
        "Authenticate against Vantyx via the browser\n"
        "\n"
        "Usage:\n"
        "  vantyx login [flags]\n"
        "\n"
        "Flags:\n"
        "      --app-url string     Vantyx dashboard URL used for the browser flow (default "
        "\"https://app.vantyx.dev\")\n"
        "      --force              Replace an existing token\n"
        "  -h, --help               help for login\n"
        "      --timeout duration   How long to wait for the browser login (default 5m0s)\n"
        "\n" +
        std::string(kGlobalFlags);

    // Several spellings share one expected text: no arguments, --help, -h and the help command
    // must all give the root screen. An unknown word after a group, as in "apps bogus", also shows
    // the group's help with code 0, while an unknown word at the root is an error.
    struct Case {
        std::vector<std::string> args;
        std::string out;
        bool hook = false;  // only the `help` command runs the pre-run hook
    } cases[] = {
        {{}, kRootHelp},
        {{"--help"}, kRootHelp},
        {{"-h"}, kRootHelp},
        {{"help"}, kRootHelp, true},
        {{"apps"}, apps},
        {{"app", "-h"}, apps},
        {{"apps", "bogus"}, apps},
        {{"help", "apps"}, apps, true},
        {{"deploy", "--help"}, deploy},
        {{"env", "--help"}, env},
        {{"env", "export", "--help"}, envExport},
        {{"env", "set", "-h"}, envSet},
        {{"deployment", "list", "--help"}, deploymentsList},
        {{"login", "-h"}, login},
    };
    for (const auto& c : cases) {
        // A new harness for each case keeps files, variables and recorded state of one command
        // line out of the next.
        Harness h;
        auto r = h.Run(c.args);
        // The arguments are attached to every check, since a failure inside the loop would
        // otherwise not say which case it belongs to.
        std::string line = ::testing::PrintToString(c.args);
        EXPECT_EQ(r.out, c.out) << line;
        EXPECT_EQ(r.err, "") << line;
        EXPECT_EQ(r.code, 0) << line;
        // Help asked for by flag, or shown because a group was called alone, must not load any
        // settings. The help command is run like other commands and therefore does pass the hook.
        EXPECT_EQ(r.hookRan, c.hook) << line;
    }
}

// Holds the short way in Execute and the tree to the same text, so a change to one alone fails
// here.
TEST(RootTest, VersionLine) {
    Harness h;
    // A config file that cannot be parsed proves that --version reads no file.
    h.WriteConfig("api_token: [unclosed\n");
    // "--version" alone is answered before the tree is built; the others go through it.
    for (std::vector<std::string> args : {std::vector<std::string>{"--version"},
                                          {"-v"},
                                          {"--version=true"},
                                          {"--no-color", "--version"}}) {
        auto r = h.Run(args);
        EXPECT_EQ(r.out, "vantyx version " + version::String() + "\n");
        EXPECT_EQ(r.code, 0);
        // The hook is what loads the settings, so it must stay out of all four spellings,
        // including the three that build the tree.
        EXPECT_FALSE(r.hookRan);
    }
}

TEST(RootTest, AStartFromTheFileExplorerIsRefusedBeforeParsing) {
    Harness h;
    // A normal start first, as a control: no refusal text and no waiting, so that the differences
    // below come from the explorer setting alone.
    auto r = h.Run({"--version"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(h.clock().sleeps().empty());

    h.sys.host.explorer = true;
    // Uses --version on purpose. Execute answers it before building the tree, so an empty output
    // shows that the refusal comes even before that.
    r = h.Run({"--version"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n");
    // Exactly one wait of five seconds, read from the harness clock.
    EXPECT_EQ(h.clock().sleeps(), std::vector<base::Duration>{std::chrono::seconds(5)});
}

// Each message is compared to the last character, including the closing newline. The cases cover
// unknown commands and flags, missing and malformed values, and the argument counts: exactly one,
// at least one, at most one.
TEST(RootTest, ParseErrorsAndArgumentRules) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"bogus"}, "unknown command \"bogus\" for \"vantyx\"\n"},
        {{"dep"},
         "unknown command \"dep\" for \"vantyx\"\n\nDid you mean "
         "this?\n\tdeploy\n\tdeployments\n\n"},
        {{"--bogus"}, "unknown flag: --bogus\n"},
        {{"apps", "list", "-x"}, "unknown shorthand flag: 'x' in -x\n"},
        {{"apps", "-v"}, "unknown shorthand flag: 'v' in -v\n"},
        {{"status", "--api-url"}, "flag needs an argument: --api-url\n"},
        {{"deployments", "list", "--limit", "abc"},
         "invalid argument \"abc\" for \"--limit\" flag: strconv.ParseInt: parsing \"abc\": "
         "invalid syntax\n"},
        {{"deploy", "--wait-timeout", "5"},
         "invalid argument \"5\" for \"--wait-timeout\" flag: time: missing unit in duration "
         "\"5\"\n"},
        {{"projects", "use"}, "accepts 1 arg(s), received 0\n"},
        {{"domains", "add", "a", "b"}, "accepts 1 arg(s), received 2\n"},
        {{"env", "set"}, "requires at least 1 arg(s), only received 0\n"},
        {{"apps", "get", "a", "b"}, "accepts at most 1 arg(s), received 2\n"},
        {{"---x"}, "bad flag syntax: ---x\n"},
    };
    for (const auto& c : cases) {
        Harness h;
        // The broken configuration acts as a tripwire: if the hook ran before parsing failed, the
        // message would begin with "load config" instead of the expected text.
        h.WriteConfig("api_token: [unclosed\n");  // the hook must not run
        auto r = h.Run(c.args);
        std::string line = ::testing::PrintToString(c.args);
        EXPECT_EQ(r.err, c.err) << line;
        EXPECT_EQ(r.out, "") << line;
        EXPECT_EQ(r.code, 1) << line;
        EXPECT_FALSE(r.hookRan) << line;
    }
}

TEST(RootTest, SettingsPrecedence) {
    // One harness serves all steps, and each step removes or empties a stronger source so that the
    // next one shows through. The command is incidental; unlink serves to get the hook run.
    Harness h;
    h.WriteConfig("api_url: https://file.example\napi_token: file-token\n");
    // Flag beats environment.
    h.sys.env.Set("VANTYX_API_URL", "https://env.example");
    // URL and token are settled independently: in the same run the URL comes from the flag and the
    // token from the environment.
    h.sys.env.Set("VANTYX_API_TOKEN", "env-token");
    h.Run({"unlink", "--api-url", "https://flag.example"});
    EXPECT_EQ(h.last().opts.apiURL, "https://flag.example");
    EXPECT_EQ(h.last().opts.token, "env-token");
    // An empty flag or variable counts as absent.
    h.sys.env.Set("VANTYX_API_URL", "");
    // Two absences at once: the emptied URL variable lets the file's value through, and the empty
    // --token gives way to the variable that is still set.
    h.Run({"unlink", "--token", ""});
    EXPECT_EQ(h.last().opts.apiURL, "https://file.example");
    EXPECT_EQ(h.last().opts.token, "env-token");
    // With flag and variable both gone, the token in the configuration file is used.
    h.sys.env.Unset("VANTYX_API_TOKEN");
    h.Run({"unlink"});
    EXPECT_EQ(h.last().opts.token, "file-token");
    // Project and app come from flags or environment only.
    h.sys.env.Set("VANTYX_APP_ID", "env-app");
    h.sys.env.Set("VANTYX_PROJECT_ID", "env-project");
    // The project is given twice, as flag and variable, and the flag wins; the application has
    // only its variable.
    h.Run({"unlink", "--project", "flag-project"});
    EXPECT_EQ(h.last().opts.project, "flag-project");
    EXPECT_EQ(h.last().opts.app, "env-app");
    EXPECT_EQ(h.last().opts.configPath, h.configPath());
}

TEST(RootTest, DefaultAPIURLWithoutConfig) {
    Harness h;
    // Checking the hook first makes the rest meaningful, since the options below are filled by it.
    EXPECT_TRUE(h.Run({"unlink"}).hookRan);
    // Written out instead of taken from config::DefaultAPIURL, so changing that constant makes the
    // test fail.
    EXPECT_EQ(h.last().opts.apiURL, "https://api.vantyx.dev");
    EXPECT_EQ(h.last().opts.token, "");
    // A directory without a link file is a normal state, not an error.
    EXPECT_FALSE(h.last().opts.projectFile.has_value());
}

// Each broken file gets its own harness, because a run stops at the first one: the configuration
// is loaded before the link file and would hide its message.
TEST(RootTest, BadFilesStopEveryCommandButHelp) {
    Harness h;
    h.WriteFile(h.root() + testkit::NativePath("/vantyx.yml"), "project: [unclosed\n");
    auto r = h.Run({"unlink"});
    EXPECT_EQ(r.code, 1);
    // Only the start is compared: the prefix and the path are the program's own, and the parser's
    // detail follows them.
    EXPECT_TRUE(r.err.starts_with("load vantyx.yml: parse " + h.root() +
                                  testkit::NativePath("/vantyx.yml: ")))
        << r.err;
    // Help by flag never reaches the hook, so it stays usable with the same broken link file in
    // place.
    EXPECT_EQ(h.Run({"--help"}).code, 0);

    Harness h2;
    h2.WriteConfig("api_token: [unclosed\n");
    r = h2.Run({"unlink"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.starts_with("load config: parse " + h2.configPath() + ": ")) << r.err;
}

// A link file whose name quote is left open would lose its application silently.
TEST(RootTest, AnOpenQuoteInTheLinkFileStopsTheRun) {
    Harness h;
    const std::string path = h.root() + testkit::NativePath("/vantyx.yml");
    // The quote opens on the fourth line, after four spaces, "name:" and one more space, which
    // makes 10 characters, so it stands in column 11. The error must point there, where the quote
    // starts, not to the end of the file where it was missed.
    const std::string content =
        "version: 1\nproject:\n    id: p1\n    name: 'Web\napp:\n    id: a1\n";
    h.WriteFile(path, content);
    auto r = h.Run({"status"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "load vantyx.yml: parse " + path +
                         ": yaml: line 4, column 11: found unexpected end of stream in the "
                         "quoted scalar started here\n");
    // The failed run must leave the user's file as it was, byte for byte.
    EXPECT_EQ(h.ReadFile(path), content);
}

TEST(RootTest, ExitCodes) {
    // Makes an error that holds only an API status, the one field these cases vary.
    auto apiErr = [](int status) {
        auto e = std::make_shared<api::APIError>();
        e->Status = status;
        return base::Error(e);
    };
    EXPECT_EQ(ExitCode({}), 0);
    EXPECT_EQ(ExitCode(apiErr(401)), 2);
    // The status must be found through a wrapper, since commands add context to the errors they
    // return.
    EXPECT_EQ(ExitCode(base::Wrap("update X", apiErr(403))), 2);
    EXPECT_EQ(ExitCode(apiErr(404)), 3);
    // 407 also concerns authentication, but at a proxy; only 401 and 403 give code 2.
    EXPECT_EQ(ExitCode(base::Wrap("list", apiErr(407))), 3);
    EXPECT_EQ(ExitCode(base::Wrap("create cli_token", base::ErrDeadlineExceeded())), 4);
    // The HTTP client's own 30-second time-out is a time-out too, even wrapped further.
    EXPECT_EQ(ExitCode(base::Wrap("decode response",
                                  base::Wrap("Get \"http://x/v1/user\"", net::ErrClientTimeout()))),
              4);
    // A cancelled run is not an expired deadline and falls to the general code, like the plain
    // message in the next check.
    EXPECT_EQ(ExitCode(base::ErrCanceled()), 1);
    EXPECT_EQ(ExitCode(base::Error::New("not logged in")), 1);
}

}  // namespace
}  // namespace cmd

/*
 * Runs a sample command tree through Command::Execute and compares the returned error, both output
 * streams, the hook, the run function reached and the flag values with expected ones. Tree builds
 * the commands and binds their flags to its own fields; the table test makes a new Tree per row,
 * passes it to the Execute helper and reads what the lambdas recorded. Further tests replace run
 * functions or hooks, make writes fail, run a tree twice, or query it without running it. Several
 * reach commands by child index, so the order of the AddCommand calls in Tree matters to them.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/duration.h"
#include "cli/command.h"
#include "testing/fake_system.h"

// The expected texts of these tables were taken from the framework this one imitates,
// run on the same tree.

namespace cli {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

// A root with persistent flags of every type, groups with and without an alias and a
// long text, leaves with each argument rule and local flags of every type, hidden
// commands, and a completion-style group.
struct Tree {
    // The flags hold the addresses of these fields and the recording lambdas capture this, so a
    // Tree has to stay where it was constructed; moving one would leave both pointing at the old
    // object.
    std::string output, token, name, sort;
    bool quiet = false, all = false, yes = false;
    // These zeros do not last: binding a flag in the constructor writes its default at once, so a
    // new Tree has retries 3, limit 25 and timeout 30s.
    int64_t retries = 0, limit = 0;
    base::Duration timeout{}, since{}, wait{};

    std::string hook;  // path of the command the pre-run hook saw
    std::string ran;   // path of the command whose run function ran
    // Positional arguments the run function received. They are empty both when it got none and
    // when nothing ran; ran tells the two cases apart.
    Args args;

    // Owns the whole tree, each parent holding its children. Declared last, it is destroyed first,
    // while the fields that the flags point to are still alive.
    std::unique_ptr<Command> root;

    Tree() {
        // Shared by the leaves as their run function. It takes the path from cmd, not from the
        // words typed, so "app list" is recorded as "tool apps list". The empty Error it returns
        // means success.
        auto record = [this](Command& cmd, const Args& a) {
            ran = cmd.CommandPath();
            args = a;
            return base::Error();
        };
        // Makes a runnable command without attaching it, so that flags and an argument rule can
        // still be set on it. The captures by reference are good for the constructor's duration;
        // c->run gets its own copy of record, which holds nothing but this.
        auto leaf = [&](std::string use, std::string short_help) {
            auto c = std::make_unique<Command>(std::move(use));
            c->short_help = std::move(short_help);
            c->run = record;
            return c;
        };

        root = std::make_unique<Command>("tool");
        root->short_help = "Tool short.";
        // Where a long text is set, the help screen opens with it in place of the short one;
        // "login" has none and its screen opens with "Log in".
        root->long_help = "Tool manages widgets from the command line.";
        // With a version set, the root accepts --version and -v and prints "tool version 1.2.3".
        // The groups have none, so "apps -v" is an unknown shorthand.
        root->version = "1.2.3";
        // The hook receives the command about to run, not the root it is set on: "login" records
        // "tool login". It stays silent when a flag or argument error, a -h or a --version ends
        // the run first, whereas the help command does trigger it.
        root->persistent_pre_run = [this](Command& cmd, const Args&) {
            hook = cmd.CommandPath();
            return base::Error();
        };
        // Persistent flags are accepted by the subcommands too, before or after the command words.
        // They are bound here in an order that is not alphabetical, while the expected help lists
        // them by name, so the sorting is tested as well.
        FlagSet& pf = root->PersistentFlags();
        pf.String(&output, "output", "table", "Output format: table or json");
        pf.String(&token, "token", "", "API token");
        pf.BoolP(&quiet, "quiet", "q", false, "Suppress notes");
        pf.Int(&retries, "retries", 3, "Retry count");
        pf.Duration(&timeout, "timeout", seconds(30), "Request timeout");

        // The order of these calls fixes the indices the tests use: login 0, logout 1, link 2,
        // apps 3. It is also the order of suggestions, as "l" proposes login, logout, link; the
        // help screen sorts by name instead.
        root->AddCommand(leaf("login", "Log in"));
        root->AddCommand(leaf("logout", "Log out"));
        root->AddCommand(leaf("link", "Link a directory"));

        auto apps = std::make_unique<Command>("apps");
        // The alias finds the same command, but paths and help keep the real name: "app" prints
        // the help of "tool apps", which names both under Aliases.
        apps->aliases = {"app"};
        apps->short_help = "Manage apps";
        auto list = leaf("list", "List apps");
        // The value of -l may share its word or follow it: "-l7", "-l=7" and "-l 7" all give 7.
        // With "-l=" nothing follows the sign, so "=" itself is taken as the value and fails to
        // parse as an integer.
        list->Flags().IntP(&limit, "limit", "l", 25, "Maximum number of apps");
        // A switch takes a value just through "=". In "--all false" the switch becomes true and
        // "false" is left over as a positional argument; "--all=false" turns it off.
        list->Flags().Bool(&all, "all", false, "Include deleted apps");
        // A zero default is not shown in the help, so this flag's line ends after its text, unlike
        // --wait with "(default 5m0s)".
        list->Flags().Duration(&since, "since", base::Duration(0), "Only apps changed since");
        // The word in backquotes replaces the type name in the flag column and loses its quotes in
        // the text: "--name pattern     Filter by pattern".
        list->Flags().String(&name, "name", "", "Filter by `pattern`");
        list->Flags().StringP(&sort, "sort", "s", "name", "Sort key");
        apps->AddCommand(std::move(list));
        // The first word of the use text is the command's name, here "get"; the rest appears in
        // the usage line alone.
        auto get = leaf("get [id]", "Show one app");
        // Leaves without a rule, such as list and login, accept any number of arguments: "login
        // extra" runs with "extra". This one refuses a second argument.
        get->args = MaximumNArgs(1);
        apps->AddCommand(std::move(get));
        auto del = leaf("delete <id>", "Delete an app");
        // The rule is checked before the hook runs, which is why the rows with a wrong argument
        // count expect an empty hook as well as an empty ran.
        del->args = ExactArgs(1);
        // Local and persistent switches can share one word: "-yq" sets yes from this command and
        // quiet from the root.
        del->Flags().BoolP(&yes, "yes", "y", false, "Skip the confirmation");
        del->Flags().Duration(&wait, "wait", minutes(5), "How long to wait");
        apps->AddCommand(std::move(del));
        auto secret = leaf("secret", "Secret");
        // Hidden commands are missing from the group's help but still run when named, so "apps
        // secret" reaches its run function.
        secret->hidden = true;
        apps->AddCommand(std::move(secret));
        // Moving hands the group to the root and leaves apps null, so its children and settings
        // have to be complete by now.
        root->AddCommand(std::move(apps));

        auto env = std::make_unique<Command>("env");
        env->short_help = "Manage env vars";
        // The trailing newline checks that the long text is trimmed: the expected screen has one
        // blank line between it and "Usage:", not two.
        env->long_help =
            "Manage the environment variables of an app.\n\nChanges apply on the next deploy.\n";
        // The equals sign and brackets belong to the usage line; the command is found as "set".
        // Pairs such as "A=1" do not start with a dash and so arrive as plain arguments.
        auto set = leaf("set KEY=VALUE [KEY=VALUE ...]", "Set env vars");
        set->args = MinimumNArgs(1);
        env->AddCommand(std::move(set));
        auto unset = leaf("unset KEY [KEY ...]", "Unset env vars");
        // Both bounds are inclusive: "a b c" fails with "accepts between 1 and 2 arg(s), received
        // 3".
        unset->args = RangeArgs(1, 2);
        env->AddCommand(std::move(unset));
        root->AddCommand(std::move(env));

        auto internal = leaf("internal", "Internal");
        // Also hidden, but directly under the root, where suggestions are made: "int" is a prefix
        // of this name, yet the expected proposals are link and env.
        internal->hidden = true;
        root->AddCommand(std::move(internal));

        auto completion = std::make_unique<Command>("completion");
        completion->short_help = "Generate completion script";
        // The group has no run function, and printing its help comes ahead of this rule:
        // "completion fish" shows the help and returns no error. On the bash leaf below, which can
        // run, the same rule reports an unknown command "extra".
        completion->args = NoArgs();
        auto bash = leaf("bash", "Generate the bash script");
        bash->args = NoArgs();
        // Drops the "[flags]" that other leaves have at the end of the usage line, giving plain
        // "tool completion bash". The flags themselves still work, as "-h" shows.
        bash->disable_flags_in_use_line = true;
        completion->AddCommand(std::move(bash));
        root->AddCommand(std::move(completion));
    }

    // The flag values, in Go's text forms, for comparison with the defaults.
    std::map<std::string, std::string> Vars() const {
        // The keys are the flag names and must match those used in the vars of the table rows.
        // Durations are printed in normal form, so an input of 1.5h compares as "1h30m0s" and 2us
        // as "2µs".
        return {
            {"output", output},
            {"token", token},
            {"quiet", quiet ? "true" : "false"},
            {"retries", std::to_string(retries)},
            {"timeout", base::FormatDuration(timeout)},
            {"limit", std::to_string(limit)},
            {"all", all ? "true" : "false"},
            {"since", base::FormatDuration(since)},
            {"name", name},
            {"sort", sort},
            {"yes", yes ? "true" : "false"},
            {"wait", base::FormatDuration(wait)},
        };
    }
};

// What one run handed back to its caller. The effects inside the tree, such as ran, hook and the
// flag values, are read from the Tree instead.
struct Outcome {
    base::Error err;
    std::string out, errout;
};

// Runs argv, given without the program name, on t with a context that is never cancelled and two
// separate in-memory streams. The texts are copied out before the streams go away. It does not
// clear what an earlier run recorded in t, so callers wanting a clean result pass a new Tree.
Outcome Execute(Tree& t, const Args& argv) {
    sys::FakeOut out, err;
    Outcome r;
    r.err = t.root->Execute(base::Context::Background(), argv, out, err);
    r.out = out.str();
    r.errout = err.str();
    return r;
}

// Complete help screens by command path, compared byte for byte, so spaces and the final newline
// count. Groups end with the "Use ..." hint and leaves do not. The column of descriptions follows
// the longest flag in each block: "--timeout duration" sets it for the global flags, while a lone
// "-h, --help" leaves a narrow one above. "tool help" is listed although Tree does not create that
// command; Execute adds it.
const std::map<std::string, std::string> kHelp = {
    {"tool", R"(Tool manages widgets from the command line.

Usage:
  tool [command]

Available Commands:
  apps        Manage apps
  completion  Generate completion script
  env         Manage env vars
  help        Help about any command
  link        Link a directory
  login       Log in
  logout      Log out

Flags:
  -h, --help               help for tool
      --output string      Output format: table or json (default "table")
  -q, --quiet              Suppress notes
      --retries int        Retry count (default 3)
      --timeout duration   Request timeout (default 30s)
      --token string       API token
  -v, --version            version for tool

Use "tool [command] --help" for more information about a command.
)"},
    {"tool apps", R"(Manage apps

Usage:
  tool apps [command]

Aliases:
  apps, app

Available Commands:
  delete      Delete an app
  get         Show one app
  list        List apps

Flags:
  -h, --help   help for apps

Global Flags:
      --output string      Output format: table or json (default "table")
  -q, --quiet              Suppress notes
      --retries int        Retry count (default 3)
      --timeout duration   Request timeout (default 30s)
      --token string       API token

Use "tool apps [command] --help" for more information about a command.
)"},
    {"tool apps list", R"(List apps

Usage:
  tool apps list [flags]

Flags:
      --all              Include deleted apps
  -h, --help             help for list
  -l, --limit int        Maximum number of apps (default 25)
      --name pattern     Filter by pattern
      --since duration   Only apps changed since
  -s, --sort string      Sort key (default "name")

Global Flags:
      --output string      Output format: table or json (default "table")
  -q, --quiet              Suppress notes
      --retries int        Retry count (default 3)
      --timeout duration   Request timeout (default 30s)
      --token string       API token
)"},
    {"tool apps get", R"(Show one app

Usage:
  tool apps get [id] [flags]

Flags:
  -h, --help   help for get

Global Flags:
      --output string      Output format: table or json (default "table")
  -q, --quiet              Suppress notes
      --retries int        Retry count (default 3)
      --timeout duration   Request timeout (default 30s)
      --token string       API token
)"},
    {"tool apps delete", R"(Delete an app

Usage:
  tool apps delete <id> [flags]

Flags:
  -h, --help            help for delete
      --wait duration   How long to wait (default 5m0s)
  -y, --yes             Skip the confirmation

Global Flags:
      --output string      Output format: table or json (default "table")
  -q, --quiet              Suppress notes
      --retries int        Retry count (default 3)
      --timeout duration   Request timeout (default 30s)
      --token string       API token
)"},
    {"tool env", R"(Manage the environment variables of an app.

Changes apply on the next deploy.

Usage:
  tool env [command]

Available Commands:
  set         Set env vars
  unset       Unset env vars

Flags:
  -h, --help   help for env

Global Flags:
      --output string      Output format: table or json (default "table")
  -q, --quiet              Suppress notes
      --retries int        Retry count (default 3)
      --timeout duration   Request timeout (default 30s)
      --token string       API token

Use "tool env [command] --help" for more information about a command.
)"},
    {"tool env set", R"(Set env vars

Usage:
  tool env set KEY=VALUE [KEY=VALUE ...] [flags]

Flags:
  -h, --help   help for set

Global Flags:
      --output string      Output format: table or json (default "table")
  -q, --quiet              Suppress notes
      --retries int        Retry count (default 3)
      --timeout duration   Request timeout (default 30s)
      --token string       API token
)"},
    {"tool login", R"(Log in

Usage:
  tool login [flags]

Flags:
  -h, --help   help for login

Global Flags:
      --output string      Output format: table or json (default "table")
  -q, --quiet              Suppress notes
      --retries int        Retry count (default 3)
      --timeout duration   Request timeout (default 30s)
      --token string       API token
)"},
    {"tool completion", R"(Generate completion script

Usage:
  tool completion [command]

Available Commands:
  bash        Generate the bash script

Flags:
  -h, --help   help for completion

Global Flags:
      --output string      Output format: table or json (default "table")
  -q, --quiet              Suppress notes
      --retries int        Retry count (default 3)
      --timeout duration   Request timeout (default 30s)
      --token string       API token

Use "tool completion [command] --help" for more information about a command.
)"},
    {"tool completion bash", R"(Generate the bash script

Usage:
  tool completion bash

Flags:
  -h, --help   help for bash

Global Flags:
      --output string      Output format: table or json (default "table")
  -q, --quiet              Suppress notes
      --retries int        Retry count (default 3)
      --timeout duration   Request timeout (default 30s)
      --token string       API token
)"},
    {"tool help", R"(Help provides help for any command in the application.
Simply type tool help [path to command] for full details.

Usage:
  tool help [command] [flags]

Flags:
  -h, --help   help for help

Global Flags:
      --output string      Output format: table or json (default "table")
  -q, --quiet              Suppress notes
      --retries int        Retry count (default 3)
      --timeout duration   Request timeout (default 30s)
      --token string       API token
)"},
};

// The usage block of the root, expected after an unknown help topic. It lacks the -h and -v lines
// of the "tool" screen above, because here the root is neither the command executed nor the topic
// that help found. It must stay defined above kCases: that table copies it while being
// initialized, and globals of one source file are initialized in order of definition.
const std::string kRootUsage = R"(Usage:
  tool [command]

Available Commands:
  apps        Manage apps
  completion  Generate completion script
  env         Manage env vars
  help        Help about any command
  link        Link a directory
  login       Log in
  logout      Log out

Flags:
      --output string      Output format: table or json (default "table")
  -q, --quiet              Suppress notes
      --retries int        Retry count (default 3)
      --timeout duration   Request timeout (default 30s)
      --token string       API token

Use "tool [command] --help" for more information about a command.
)";

// One command line and everything expected from it. A field left out is still checked, as empty: a
// row without hook asserts that the hook did not run. The exception is vars, which is compared
// just for rows without an error. Designated initializers have to follow the order of these
// members, so a new field must be named in the rows at its own position.
struct Case {
    Args argv = {};
    std::string err = {};   // the returned error's text; empty for none
    std::string ran = {};   // the command whose run function ran
    Args args = {};         // the positional arguments it got
    std::string hook = {};  // the command the pre-run hook ran for
    std::string out = {};   // standard output; "help:<path>" stands for that command's help
    std::string errout = {};
    std::map<std::string, std::string> vars = {};  // flag values that differ from the defaults
};

// Brackets around each argument keep empty ones and those with spaces visible in a failure
// message: {"", "apps"} prints as "tool [] [apps]".
std::string PrintArgv(const Args& argv) {
    std::string s = "tool";
    for (const auto& a : argv) s += " [" + a + "]";
    return s;
}

// Each row runs on its own tree, so rows can be added or moved freely. Some look odd but are
// exact. In "apps --token list -q list" the first "list" is the token's value and the second the
// command. Integers follow Go's literals, so "010" is 8 and "08" is an error. The shorthand in
// "-é" is read as one byte: é is C3 A9, and C3 taken alone as a code point is Ã, which the message
// names.
const std::vector<Case> kCases = {
    // Help screens: the root, groups, leaves, the help command.
    {.argv = {}, .out = "help:tool"},
    {.argv = {"-h"}, .out = "help:tool"},
    {.argv = {"--help"}, .out = "help:tool"},
    {.argv = {"help"}, .hook = "tool help", .out = "help:tool"},
    {.argv = {"apps"}, .out = "help:tool apps"},
    {.argv = {"app"}, .out = "help:tool apps"},
    {.argv = {"apps", "-h"}, .out = "help:tool apps"},
    {.argv = {"help", "apps"}, .hook = "tool help", .out = "help:tool apps"},
    {.argv = {"apps", "bogus"}, .out = "help:tool apps"},
    {.argv = {"app", "bogus", "more"}, .out = "help:tool apps"},
    {.argv = {"apps", "list", "-h"}, .out = "help:tool apps list"},
    {.argv = {"help", "apps", "list"}, .hook = "tool help", .out = "help:tool apps list"},
    {.argv = {"help", "apps", "bogus"}, .hook = "tool help", .out = "help:tool apps"},
    {.argv = {"help", "bogus"},
     .hook = "tool help",
     .errout = "Unknown help topic [`bogus`]\n" + kRootUsage},
    {.argv = {"help", "bogus", "more"},
     .hook = "tool help",
     .errout = "Unknown help topic [`bogus` `more`]\n" + kRootUsage},
    {.argv = {"help", "bo`gus"},
     .hook = "tool help",
     .errout = "Unknown help topic [\"bo`gus\"]\n" + kRootUsage},
    {.argv = {"help", "help"}, .hook = "tool help", .out = "help:tool help"},
    {.argv = {"help", "-h"}, .out = "help:tool help"},
    {.argv = {"env"}, .out = "help:tool env"},
    {.argv = {"env", "set", "-h"}, .out = "help:tool env set"},
    {.argv = {"apps", "delete", "-h"}, .out = "help:tool apps delete"},
    {.argv = {"apps", "get", "--help"}, .out = "help:tool apps get"},
    {.argv = {"login", "-h"}, .out = "help:tool login"},
    // The completion command's shape: a group whose subcommands' use lines have no [flags].
    {.argv = {"completion"}, .out = "help:tool completion"},
    {.argv = {"completion", "fish"}, .out = "help:tool completion"},
    {.argv = {"completion", "bash", "extra"},
     .err = "unknown command \"extra\" for \"tool completion bash\""},
    {.argv = {"completion", "bash"}, .ran = "tool completion bash", .hook = "tool completion bash"},
    {.argv = {"completion", "bash", "-h"}, .out = "help:tool completion bash"},
    // Version, and which of help and version wins; parse errors come first.
    {.argv = {"--version"}, .out = "tool version 1.2.3\n"},
    {.argv = {"-v"}, .out = "tool version 1.2.3\n"},
    {.argv = {"-vv"}, .out = "tool version 1.2.3\n"},
    {.argv = {"-hv"}, .out = "help:tool"},
    {.argv = {"-vh"}, .out = "help:tool"},
    {.argv = {"--version", "--help"}, .out = "help:tool"},
    {.argv = {"--version=false"}, .out = "help:tool"},
    {.argv = {"--version=maybe"},
     .err = "invalid argument \"maybe\" for \"-v, --version\" flag: strconv.ParseBool: parsing "
            "\"maybe\": invalid syntax"},
    {.argv = {"-v", "apps"}, .out = "tool version 1.2.3\n"},
    {.argv = {"apps", "-v"}, .err = "unknown shorthand flag: 'v' in -v"},
    {.argv = {"apps", "--version"}, .err = "unknown flag: --version"},
    {.argv = {"apps", "list", "--help=false"}, .ran = "tool apps list", .hook = "tool apps list"},
    {.argv = {"--help=false"}, .out = "help:tool"},
    {.argv = {"-hx"}, .err = "unknown shorthand flag: 'x' in -x"},
    {.argv = {"apps", "list", "-hx"}, .err = "unknown shorthand flag: 'x' in -x"},
    // Words before the command word; persistent flags anywhere; "--" and "-".
    {.argv = {"--bogus", "apps", "list"},
     .err = "unknown command \"list\" for \"tool\"\n\nDid you mean this?\n\tlink\n"},
    {.argv = {"-h", "apps"}, .out = "help:tool"},
    {.argv = {"--bogus", "apps"}, .err = "unknown flag: --bogus"},
    {.argv = {"bogus", "-h"}, .err = "unknown command \"bogus\" for \"tool\""},
    {.argv = {"--output", "json", "apps", "list"},
     .ran = "tool apps list",
     .hook = "tool apps list",
     .vars = {{"output", "json"}}},
    {.argv = {"--output=json", "apps", "list"},
     .ran = "tool apps list",
     .hook = "tool apps list",
     .vars = {{"output", "json"}}},
    {.argv = {"--quiet", "apps", "list"},
     .ran = "tool apps list",
     .hook = "tool apps list",
     .vars = {{"quiet", "true"}}},
    {.argv = {"-q", "apps", "list"},
     .ran = "tool apps list",
     .hook = "tool apps list",
     .vars = {{"quiet", "true"}}},
    {.argv = {"--token", "apps", "apps", "list"},
     .ran = "tool apps list",
     .hook = "tool apps list",
     .vars = {{"token", "apps"}}},
    {.argv = {"--output"}, .err = "flag needs an argument: --output"},
    {.argv = {"--output", "apps"}, .out = "help:tool", .vars = {{"output", "apps"}}},
    // A flag value equal to the command word is not taken for it (older releases of the
    // imitated framework removed the value and shifted the next flag into its place).
    {.argv = {"apps", "--token", "list", "-q", "list"},
     .ran = "tool apps list",
     .hook = "tool apps list",
     .vars = {{"quiet", "true"}, {"token", "list"}}},
    {.argv = {"apps", "--output", "json", "list"},
     .ran = "tool apps list",
     .hook = "tool apps list",
     .vars = {{"output", "json"}}},
    {.argv = {"apps", "list", "--output", "json"},
     .ran = "tool apps list",
     .hook = "tool apps list",
     .vars = {{"output", "json"}}},
    {.argv = {"--", "apps", "list"}, .out = "help:tool"},
    {.argv = {"apps", "--", "list"}, .out = "help:tool apps"},
    {.argv = {"apps", "list", "--", "-x", "y"},
     .ran = "tool apps list",
     .args = {"-x", "y"},
     .hook = "tool apps list"},
    {.argv = {"apps", "list", "-"},
     .ran = "tool apps list",
     .args = {"-"},
     .hook = "tool apps list"},
    {.argv = {"apps", "list", "a", "--limit", "3", "b"},
     .ran = "tool apps list",
     .args = {"a", "b"},
     .hook = "tool apps list",
     .vars = {{"limit", "3"}}},
    {.argv = {"", "apps"}, .out = "help:tool apps"},
    {.argv = {"app", "list"}, .ran = "tool apps list", .hook = "tool apps list"},
    // Flag values: strings, Go's integer literals, switches and durations.
    {.argv = {"apps", "list", "--name", "-x"},
     .ran = "tool apps list",
     .hook = "tool apps list",
     .vars = {{"name", "-x"}}},
    {.argv = {"apps", "list", "--name"}, .err = "flag needs an argument: --name"},
    {.argv = {"apps", "list", "-s"}, .err = "flag needs an argument: 's' in -s"},
    {.argv = {"apps", "list", "-l"}, .err = "flag needs an argument: 'l' in -l"},
    {.argv = {"apps", "list", "--name="}, .ran = "tool apps list", .hook = "tool apps list"},
    {.argv = {"apps", "list", "--limit", "0x10"},
     .ran = "tool apps list",
     .hook = "tool apps list",
     .vars = {{"limit", "16"}}},
    {.argv = {"apps", "list", "--limit", "010"},
     .ran = "tool apps list",
     .hook = "tool apps list",
     .vars = {{"limit", "8"}}},
    {.argv = {"apps", "list", "--limit", "0o17"},
     .ran = "tool apps list",
     .hook = "tool apps list",
     .vars = {{"limit", "15"}}},
    {.argv = {"apps", "list", "--limit", "0b101"},
     .ran = "tool apps list",
     .hook = "tool apps list",
     .vars = {{"limit", "5"}}},
    {.argv = {"apps", "list", "--limit", "1_000"},
     .ran = "tool apps list",
     .hook = "tool apps list",
     .vars = {{"limit", "1000"}}},
    {.argv = {"apps", "list", "--limit", "-5"},
     .ran = "tool apps list",
     .hook = "tool apps list",
     .vars = {{"limit", "-5"}}},
    {.argv = {"apps", "list", "--limit", "+7"},
     .ran = "tool apps list",
     .hook = "tool apps list",
     .vars = {{"limit", "7"}}},
    {.argv = {"apps", "list", "--limit", "0"},
     .ran = "tool apps list",
     .hook = "tool apps list",
     .vars = {{"limit", "0"}}},
    {.argv = {"apps", "list", "--limit", "-9223372036854775808"},
     .ran = "tool apps list",
     .hook = "tool apps list",
     .vars = {{"limit", "-9223372036854775808"}}},
    {.argv = {"apps", "list", "--limit", "abc"},
     .err = "invalid argument \"abc\" for \"-l, --limit\" flag: strconv.ParseInt: parsing \"abc\": "
            "invalid syntax"},
    {.argv = {"apps", "list", "--limit", "99999999999999999999"},
     .err = "invalid argument \"99999999999999999999\" for \"-l, --limit\" flag: strconv.ParseInt: "
            "parsing \"99999999999999999999\": value out of range"},
    {.argv = {"apps", "list", "--limit", "9223372036854775808"},
     .err = "invalid argument \"9223372036854775808\" for \"-l, --limit\" flag: strconv.ParseInt: "
            "parsing \"9223372036854775808\": value out of range"},
    {.argv = {"apps", "list", "--limit", "0x"},
     .err = "invalid argument \"0x\" for \"-l, --limit\" flag: strconv.ParseInt: parsing \"0x\": "
            "invalid syntax"},
    {.argv = {"apps", "list", "--limit", "1__0"},
     .err = "invalid argument \"1__0\" for \"-l, --limit\" flag: strconv.ParseInt: parsing "
            "\"1__0\": invalid syntax"},
    {.argv = {"apps", "list", "--limit", "_1"},
     .err = "invalid argument \"_1\" for \"-l, --limit\" flag: strconv.ParseInt: parsing \"_1\": "
            "invalid syntax"},
    {.argv = {"apps", "list", "--limit", "08"},
     .err = "invalid argument \"08\" for \"-l, --limit\" flag: strconv.ParseInt: parsing \"08\": "
            "invalid syntax"},
    {.argv = {"apps", "list", "--limit=1.5"},
     .err = "invalid argument \"1.5\" for \"-l, --limit\" flag: strconv.ParseInt: parsing \"1.5\": "
            "invalid syntax"},
    {.argv = {"apps", "list", "--limit="},
     .err = "invalid argument \"\" for \"-l, --limit\" flag: strconv.ParseInt: parsing \"\": "
            "invalid syntax"},
    {.argv = {"apps", "list", "-l", "7"},
     .ran = "tool apps list",
     .hook = "tool apps list",
     .vars = {{"limit", "7"}}},
    {.argv = {"apps", "list", "-l7"},
     .ran = "tool apps list",
     .hook = "tool apps list",
     .vars = {{"limit", "7"}}},
    {.argv = {"apps", "list", "-l=7"},
     .ran = "tool apps list",
     .hook = "tool apps list",
     .vars = {{"limit", "7"}}},
    {.argv = {"apps", "list", "-l="},
     .err = "invalid argument \"=\" for \"-l, --limit\" flag: strconv.ParseInt: parsing \"=\": "
            "invalid syntax"},
    {.argv = {"apps", "list", "-lx"},
     .err = "invalid argument \"x\" for \"-l, --limit\" flag: strconv.ParseInt: parsing \"x\": "
            "invalid syntax"},
    {.argv = {"apps", "list", "-ql5"},
     .ran = "tool apps list",
     .hook = "tool apps list",
     .vars = {{"limit", "5"}, {"quiet", "true"}}},
    {.argv = {"apps", "delete", "x", "-yq"},
     .ran = "tool apps delete",
     .args = {"x"},
     .hook = "tool apps delete",
     .vars = {{"quiet", "true"}, {"yes", "true"}}},
    {.argv = {"apps", "delete", "x", "-y=false"},
     .ran = "tool apps delete",
     .args = {"x"},
     .hook = "tool apps delete"},
    {.argv = {"apps", "list", "--all"},
     .ran = "tool apps list",
     .hook = "tool apps list",
     .vars = {{"all", "true"}}},
    {.argv = {"apps", "list", "--all=false"}, .ran = "tool apps list", .hook = "tool apps list"},
    {.argv = {"apps", "list", "--all=t"},
     .ran = "tool apps list",
     .hook = "tool apps list",
     .vars = {{"all", "true"}}},
    {.argv = {"apps", "list", "--all=TRUE"},
     .ran = "tool apps list",
     .hook = "tool apps list",
     .vars = {{"all", "true"}}},
    {.argv = {"apps", "list", "--all=0"}, .ran = "tool apps list", .hook = "tool apps list"},
    {.argv = {"apps", "list", "--all=maybe"},
     .err = "invalid argument \"maybe\" for \"--all\" flag: strconv.ParseBool: parsing \"maybe\": "
            "invalid syntax"},
    {.argv = {"apps", "list", "--all="},
     .err = "invalid argument \"\" for \"--all\" flag: strconv.ParseBool: parsing \"\": invalid "
            "syntax"},
    {.argv = {"apps", "list", "--all", "false"},
     .ran = "tool apps list",
     .args = {"false"},
     .hook = "tool apps list",
     .vars = {{"all", "true"}}},
    {.argv = {"-q=F", "apps", "list"}, .ran = "tool apps list", .hook = "tool apps list"},
    {.argv = {"apps", "list", "--since", "1.5h"},
     .ran = "tool apps list",
     .hook = "tool apps list",
     .vars = {{"since", "1h30m0s"}}},
    {.argv = {"apps", "list", "--since", "0"}, .ran = "tool apps list", .hook = "tool apps list"},
    {.argv = {"apps", "list", "--since", "-1s"},
     .ran = "tool apps list",
     .hook = "tool apps list",
     .vars = {{"since", "-1s"}}},
    {.argv = {"apps", "list", "--since", "1h30m"},
     .ran = "tool apps list",
     .hook = "tool apps list",
     .vars = {{"since", "1h30m0s"}}},
    {.argv = {"apps", "list", "--since", "300ms"},
     .ran = "tool apps list",
     .hook = "tool apps list",
     .vars = {{"since", "300ms"}}},
    {.argv = {"apps", "list", "--since", "2us"},
     .ran = "tool apps list",
     .hook = "tool apps list",
     .vars = {{"since", "2µs"}}},
    {.argv = {"apps", "list", "--since", "2µs"},
     .ran = "tool apps list",
     .hook = "tool apps list",
     .vars = {{"since", "2µs"}}},
    {.argv = {"apps", "list", "--since", "5ns"},
     .ran = "tool apps list",
     .hook = "tool apps list",
     .vars = {{"since", "5ns"}}},
    {.argv = {"apps", "list", "--since", "5"},
     .err = "invalid argument \"5\" for \"--since\" flag: time: missing unit in duration \"5\""},
    {.argv = {"apps", "list", "--since", "5x"},
     .err = "invalid argument \"5x\" for \"--since\" flag: time: unknown unit \"x\" in duration "
            "\"5x\""},
    {.argv = {"apps", "list", "--since="},
     .err = "invalid argument \"\" for \"--since\" flag: time: invalid duration \"\""},
    {.argv = {"--timeout", "x", "login"},
     .err = "invalid argument \"x\" for \"--timeout\" flag: time: invalid duration \"x\""},
    // Unknown and malformed flags.
    {.argv = {"apps", "list", "--bogus"}, .err = "unknown flag: --bogus"},
    {.argv = {"apps", "list", "--bogus=1"}, .err = "unknown flag: --bogus"},
    {.argv = {"apps", "list", "-x"}, .err = "unknown shorthand flag: 'x' in -x"},
    {.argv = {"apps", "list", "-qx"}, .err = "unknown shorthand flag: 'x' in -x"},
    {.argv = {"apps", "list", "-é"}, .err = "unknown shorthand flag: 'Ã' in -é"},
    {.argv = {"---x"}, .err = "bad flag syntax: ---x"},
    {.argv = {"apps", "list", "---x"}, .err = "bad flag syntax: ---x"},
    {.argv = {"apps", "list", "--="}, .err = "bad flag syntax: --="},
    {.argv = {"apps", "list", "--=x"}, .err = "bad flag syntax: --=x"},
    {.argv = {"apps", "list", "-="}, .err = "unknown shorthand flag: '=' in -="},
    // Go's test-runner flags pass unparsed.
    {.argv = {"login", "-test.v"}, .ran = "tool login", .hook = "tool login"},
    // Argument rules.
    {.argv = {"apps", "get"}, .ran = "tool apps get", .hook = "tool apps get"},
    {.argv = {"apps", "get", "a"}, .ran = "tool apps get", .args = {"a"}, .hook = "tool apps get"},
    {.argv = {"apps", "get", "a", "b"}, .err = "accepts at most 1 arg(s), received 2"},
    {.argv = {"apps", "delete"}, .err = "accepts 1 arg(s), received 0"},
    {.argv = {"apps", "delete", "a", "b"}, .err = "accepts 1 arg(s), received 2"},
    {.argv = {"env", "set"}, .err = "requires at least 1 arg(s), only received 0"},
    {.argv = {"env", "set", "A=1", "B=2"},
     .ran = "tool env set",
     .args = {"A=1", "B=2"},
     .hook = "tool env set"},
    {.argv = {"env", "unset", "a", "b", "c"}, .err = "accepts between 1 and 2 arg(s), received 3"},
    {.argv = {"login", "extra"}, .ran = "tool login", .args = {"extra"}, .hook = "tool login"},
    // Unknown commands and suggestions; hidden commands still run.
    {.argv = {"l"},
     .err =
         "unknown command \"l\" for \"tool\"\n\nDid you mean this?\n\tlogin\n\tlogout\n\tlink\n"},
    {.argv = {"bogus"}, .err = "unknown command \"bogus\" for \"tool\""},
    {.argv = {"APPS"},
     .err = "unknown command \"APPS\" for \"tool\"\n\nDid you mean this?\n\tapps\n"},
    {.argv = {"ap"}, .err = "unknown command \"ap\" for \"tool\"\n\nDid you mean this?\n\tapps\n"},
    {.argv = {"int"},
     .err = "unknown command \"int\" for \"tool\"\n\nDid you mean this?\n\tlink\n\tenv\n"},
    {.argv = {"hel"}, .err = "unknown command \"hel\" for \"tool\""},
    {.argv = {"complet"},
     .err = "unknown command \"complet\" for \"tool\"\n\nDid you mean this?\n\tcompletion\n"},
    {.argv = {"lo"},
     .err = "unknown command \"lo\" for \"tool\"\n\nDid you mean this?\n\tlogin\n\tlogout\n"},
    {.argv = {"internal"}, .ran = "tool internal", .hook = "tool internal"},
    {.argv = {"apps", "secret"}, .ran = "tool apps secret", .hook = "tool apps secret"},
    // Flags of the help command itself; help beats an earlier switch.
    {.argv = {"help", "-x"}, .err = "unknown shorthand flag: 'x' in -x"},
    {.argv = {"help", "--output", "json", "apps"},
     .hook = "tool help",
     .out = "help:tool apps",
     .vars = {{"output", "json"}}},
    {.argv = {"apps", "list", "--output"}, .err = "flag needs an argument: --output"},
    {.argv = {"-q", "-h"}, .out = "help:tool", .vars = {{"quiet", "true"}}},
};

// Checks a row's full result, not just its error, so a command line that fails must also leave the
// hook, the run function and both streams untouched unless the row says otherwise.
TEST(ExecuteTest, BehavesLikeTheImitatedFramework) {
    // The temporary Tree is gone after this line; Vars returns a map of its own strings, so the
    // defaults remain valid.
    const std::map<std::string, std::string> defaults = Tree().Vars();
    for (const Case& c : kCases) {
        // Adds the command line to every failure reported in this pass of the loop, as the
        // expectations below do not name the row.
        SCOPED_TRACE(PrintArgv(c.argv));
        // Flag values and recorded paths live in the Tree. With a shared one, a row after "-q"
        // would still see quiet as true.
        Tree t;
        Outcome r = Execute(t, c.argv);
        EXPECT_EQ(r.err.Text(), c.err);
        EXPECT_EQ(t.ran, c.ran);
        EXPECT_EQ(t.args, c.args);
        EXPECT_EQ(t.hook, c.hook);
        // The prefix is five characters long, so "help:tool apps" looks up "tool apps". A path
        // without an entry makes at() throw, which fails the test instead of comparing with an
        // empty screen.
        if (c.out.starts_with("help:")) {
            EXPECT_EQ(r.out, kHelp.at(c.out.substr(5)));
        } else {
            EXPECT_EQ(r.out, c.out);
        }
        EXPECT_EQ(r.errout, c.errout);
        // After an error the values are left unchecked, since flags ahead of the faulty one may
        // already have been stored, as with quiet in "-qx".
        if (c.err.empty()) {
            // Collects the differing flags and compares the map as a whole, so a flag changed by
            // mistake fails just like one that was not set. Giving a flag its default value leaves
            // no entry: "--since 0" expects an empty map.
            std::map<std::string, std::string> changed;
            for (const auto& [k, v] : t.Vars()) {
                if (defaults.at(k) != v) changed[k] = v;
            }
            EXPECT_EQ(changed, c.vars);
        }
    }
}

// Checks what a run function can reach through its cmd argument: the caller's context, the
// caller's two streams, and whether a flag was given.
TEST(ExecuteTest, RunFunctionsReachContextStreamsAndFlags) {
    Tree t;
    // Index 3 is apps and index 0 below it is list, in the order Tree added them. The pointer
    // stays owned by the tree.
    Command* list = t.root->Commands()[3]->Commands()[0];
    // Stops here if the order in Tree changes, before a different command gets its run function
    // replaced.
    ASSERT_EQ(list->CommandPath(), "tool apps list");
    base::Error ctx_err;
    bool changed_output = false, changed_token = false, changed_name = false;
    // Replaces the recorder, so t.ran stays empty in this test. The results go to locals captured
    // by reference, which is fine because Execute calls the function before they leave scope.
    list->run = [&](Command& cmd, const Args&) {
        ctx_err = cmd.Context().Err();
        // Asked of the leaf, yet output and token are declared on the root and name on the leaf
        // itself, so both inherited and local flags are looked up.
        changed_output = cmd.Changed("output");
        changed_token = cmd.Changed("token");
        changed_name = cmd.Changed("name");
        (void)cmd.Out().Write("result\n");
        (void)cmd.Err().Write("note\n");
        return base::Error();
    };
    // Cancelled before Execute starts, so the error seen inside shows that this very context
    // arrived. It also shows that Execute does not refuse a cancelled context; stopping is up to
    // the run function.
    auto [ctx, cancel] = base::Context::WithCancel(base::Context::Background());
    cancel();
    sys::FakeOut out, err;
    // An empty value still counts as given.
    base::Error e = t.root->Execute(ctx, {"apps", "list", "--output", "json", "--name="}, out, err);
    EXPECT_FALSE(e) << e.Text();
    EXPECT_TRUE(base::Is(ctx_err, base::ErrCanceled()));
    EXPECT_TRUE(changed_output);
    // Declared but not given, so this guards against Changed being true for every known flag.
    EXPECT_FALSE(changed_token);
    // "--name=" stores the same empty string as the default, so comparing values could not tell
    // that it was given; Changed can.
    EXPECT_TRUE(changed_name);
    // Each stream holds its own text alone, which would show a mix-up of the two or an extra line
    // from Execute.
    EXPECT_EQ(out.str(), "result\n");
    EXPECT_EQ(err.str(), "note\n");
}

// Lets first the hook and then the run function fail, and expects Execute to return the error
// without adding to its text or printing it.
TEST(ExecuteTest, ErrorsOfHookAndRunFunctionComeBackUnchanged) {
    const base::Error sentinel = base::Error::New("boom");
    {
        Tree t;
        // Replaces the recording hook of the root, so t.hook is not set in this half.
        t.root->persistent_pre_run = [&](Command&, const Args&) {
            return base::Wrap("load config", sentinel);
        };
        sys::FakeOut out, err;
        base::Error e = t.root->Execute(base::Context::Background(), {"login"}, out, err);
        // The text has the hook's own prefix and nothing more, and the next check finds the
        // sentinel inside the wrapped error.
        EXPECT_EQ(e.Text(), "load config: boom");
        EXPECT_TRUE(base::Is(e, sentinel));
        EXPECT_EQ(t.ran, "");  // the hook's failure stops the command
        // Joining both streams checks in one comparison that neither received anything.
        EXPECT_EQ(out.str() + err.str(), "");
    }
    {
        Tree t;
        // Child 0 is login, the command executed below; its recorder is replaced by a function
        // that fails.
        t.root->Commands()[0]->run = [&](Command&, const Args&) { return sentinel; };
        sys::FakeOut out, err;
        base::Error e = t.root->Execute(base::Context::Background(), {"login"}, out, err);
        EXPECT_EQ(e, sentinel);
        // The root's recorder is still in place here and shows that the hook ran ahead of the
        // failing function.
        EXPECT_EQ(t.hook, "tool login");
        EXPECT_EQ(out.str() + err.str(), "");  // errors are the caller's to print
    }
}

// With hooks on both the root and a group, the one closest to the command runs in place of the
// other, not after it. A group hook that relies on the root's setup therefore has to do that work
// itself.
TEST(ExecuteTest, NearestPersistentHookRunsAlone) {
    Tree t;
    Command* apps = t.root->Commands()[3];
    std::string group_hook;
    // Set on the group, two levels above nothing but its own leaves: "login" would still use the
    // root's hook.
    apps->persistent_pre_run = [&](Command& cmd, const Args&) {
        group_hook = cmd.CommandPath();
        return base::Error();
    };
    sys::FakeOut out, err;
    EXPECT_FALSE(t.root->Execute(base::Context::Background(), {"apps", "get"}, out, err));
    // The group's hook is told the leaf that is about to run, not the group that owns the hook.
    EXPECT_EQ(group_hook, "tool apps get");
    // Empty because the root's hook was skipped altogether.
    EXPECT_EQ(t.hook, "");
    EXPECT_EQ(t.ran, "tool apps get");
}

// Covers screens and lines that Execute prints itself, with no run function of Tree involved. A
// failed write there has to reach the caller as the returned error, or a script would take
// truncated output for success.
TEST(ExecuteTest, VersionLineOrHelpThatCannotBeWrittenIsAnError) {
    // Every way of asking for help, and a group that prints its own.
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {"--version"}, {"--help"}, {"help"}, {"help", "login"}, {"login", "-h"}, {"apps"}}) {
        Tree t;
        sys::FakeOut out, err;
        // Just standard output fails; err still accepts text, so a message printed there by
        // Execute would be noticed below.
        out.FailWith(base::Error::New("write /dev/stdout: no space left on device"));
        base::Error e = t.root->Execute(base::Context::Background(), args, out, err);
        // The write error comes back with its text unaltered. Streamed args[0] tells which command
        // line failed; each list has at least one word, so the index is valid.
        EXPECT_EQ(e.Text(), "write /dev/stdout: no space left on device") << args[0];
        EXPECT_EQ(err.str(), "") << "the caller prints the error, once: " << args[0];
    }
}

// Execute adds the help command itself, so a second run on the same tree must neither add another
// nor leave it in front of commands added in between.
TEST(ExecuteTest, RepeatedRunsKeepOneHelpCommandLast) {
    Tree t;
    sys::FakeOut out, err;
    // The first run puts help at the end of the root's children. ASSERT is used because the rest
    // has no meaning if this run fails.
    ASSERT_FALSE(t.root->Execute(base::Context::Background(), {"login"}, out, err));
    auto extra = std::make_unique<Command>("extra");
    extra->short_help = "Added later";
    extra->run = [](Command&, const Args&) { return base::Error(); };
    // Appended after help, so the children now end with help, extra until the next run puts them
    // in order.
    t.root->AddCommand(std::move(extra));
    ASSERT_FALSE(t.root->Execute(base::Context::Background(), {"extra"}, out, err));
    std::vector<std::string> names;
    // Commands() includes hidden children, which is why internal is in the expected list although
    // no help screen shows it.
    for (Command* c : t.root->Commands()) names.push_back(c->Name());
    EXPECT_EQ(names, (std::vector<std::string>{"login", "logout", "link", "apps", "env", "internal",
                                               "completion", "extra", "help"}));
    // The same object, not merely the same name: HelpCommand must point at the child that is in
    // the tree now.
    EXPECT_EQ(t.root->HelpCommand(), t.root->Commands().back());
}

// What shell completion needs: a hidden request command that gets its words unparsed,
// and walks the tree to the command they reach, with the flags already given.
TEST(CompletionSeamTest, HiddenRequestCommandWalksTheTree) {
    Tree t;
    std::string reached;
    Args positional, given;
    // A start value that no count of arguments can equal, so a dash that was never assigned cannot
    // pass the check below.
    int dash = -2;
    auto complete = std::make_unique<Command>("__complete [command-line]");
    // The test calls the command by this alias, while the hook later reports the path under its
    // main name.
    complete->aliases = {"__completeNoDesc"};
    complete->hidden = true;
    // Keeps words such as --limit, -q and "--" as plain arguments. Otherwise they would be parsed
    // for this command, which has no --limit, and --help would print its own screen.
    complete->disable_flag_parsing = true;
    complete->disable_flags_in_use_line = true;
    // Guarantees at least one word, without which words.end() - 1 below would point before the
    // start.
    complete->args = MinimumNArgs(1);
    complete->run = [&](Command& cmd, const Args& words) {
        // Here the dropped word is the empty one at the end, a new word not yet begun. What
        // remains is "app list --limit 3 -q x --help -- y".
        Args line(words.begin(), words.end() - 1);  // the last word is being typed
        // Follows the command words, alias included, to "tool apps list" and returns the other
        // words in rest for parsing. Nothing is executed, so neither that command's hook nor its
        // run function is called.
        Command::FindResult found = cmd.Root().Find(line);
        if (found.err) return found.err;
        // Must come before ParseFlags: the found command is not being executed, so it has no help
        // flag yet and --help in the line would be undefined.
        found.cmd->InitDefaultHelpFlag();
        // Stores the values through the flags' pointers and marks them as changed. The positional
        // arguments, the dash position and the changed marks read below exist only after this
        // call.
        if (base::Error e = found.cmd->ParseFlags(found.rest)) return e;
        reached = found.cmd->CommandPath();
        positional = found.cmd->ParsedArgs();
        dash = found.cmd->ArgsLenAtDash();
        // The inherited set comes first, which explains the expected order: quiet from the root,
        // then help and limit from list, by name within each set.
        for (const auto& set : {found.cmd->InheritedFlags(), found.cmd->LocalFlags()}) {
            for (const Flag* f : set) {
                // Defaults are skipped; the mark is set for flags that appeared in the line.
                if (f->changed) given.push_back(f->name);
            }
        }
        return base::Error();
    };
    t.root->AddCommand(std::move(complete));

    sys::FakeOut out, err;
    // The final empty string is the word under the cursor. "--" in the middle ends flag parsing,
    // so y is positional whatever it looks like.
    base::Error e = t.root->Execute(
        base::Context::Background(),
        {"__completeNoDesc", "app", "list", "--limit", "3", "-q", "x", "--help", "--", "y", ""},
        out, err);
    ASSERT_FALSE(e) << e.Text();
    EXPECT_EQ(reached, "tool apps list");
    EXPECT_EQ(positional, (Args{"x", "y"}));
    // One positional argument, x, stands before the "--"; y comes after it.
    EXPECT_EQ(dash, 1);
    EXPECT_EQ(given, (Args{"quiet", "help", "limit"}));
    EXPECT_EQ(t.hook, "tool __complete");  // the hook runs for it, as for `help`

    // Hidden: neither listed nor suggested, and its name does not widen the columns.
    EXPECT_EQ(t.root->HelpText(), "Tool manages widgets from the command line.\n\n" + kRootUsage);
    // "__compl" is a prefix of the command's name, so being hidden is what keeps it out of the
    // suggestions.
    EXPECT_EQ(t.root->SuggestionsFor("__compl"), std::vector<std::string>{});
}

// Queries a tree that was never executed. No help or version flags and no help command have been
// added at this point, and the expected lists show none.
TEST(CompletionSeamTest, TreeExposesFlagsAndCommands) {
    Tree t;
    // Child 2 of apps is delete, after list and get; the next line confirms it before anything
    // else relies on it.
    Command* del = t.root->Commands()[3]->Commands()[2];
    ASSERT_EQ(del->Name(), "delete");
    std::vector<std::string> local, inherited;
    // A flag without a shorthand gives an empty string, hence "wait:" with nothing after the
    // colon.
    for (const Flag* f : del->LocalFlags()) local.push_back(f->name + ":" + f->shorthand);
    for (const Flag* f : del->InheritedFlags()) {
        inherited.push_back(f->name + ":" + std::string(f->TypeName()));
    }
    EXPECT_EQ(local, (std::vector<std::string>{"wait:", "yes:y"}));
    // Type names are those the help prints, so the 64-bit retries field appears as "int".
    EXPECT_EQ(inherited, (std::vector<std::string>{"output:string", "quiet:bool", "retries:int",
                                                   "timeout:duration", "token:string"}));
    // The root's persistent flags are its local flags.
    EXPECT_EQ(t.root->LocalFlags().size(), 5u);
    // The root has no parent to inherit from; its five flags are counted as local, which is also
    // why its help has no "Global Flags" block.
    EXPECT_TRUE(t.root->InheritedFlags().empty());
    EXPECT_EQ(del->UseLine(), "tool apps delete <id> [flags]");
    EXPECT_EQ(t.root->Commands()[3]->NameAndAliases(), "apps, app");
}

// Renders the flags of a single command directly, without a tree or a run, to pin down details
// that the sample screens do not show.
TEST(FlagUsagesTest, LayoutOfDefaultsHiddenFlagsAndLineBreaks) {
    Command cmd("x");
    std::string quote, multi, secret;
    // color starts as false, so the check at the end can pass only if binding the flag wrote its
    // default of true.
    bool color = false, a = false;
    int64_t zero = 0;
    base::Duration none{}, tick{};
    // The default is printed in escaped form: its inner quotes and its newline appear as \" and
    // \n, so the entry stays on one line.
    cmd.Flags().String(&quote, "quote", "say \"hi\"\n", "A default with escapes");
    // A line break in the text continues on a new line, indented to the description column. The
    // empty default adds no "(default ...)".
    cmd.Flags().StringP(&multi, "multi", "m", "", "First line\nsecond line");
    // The binding call returns the flag itself, so it can be hidden in the same statement; its
    // line is then missing from the output.
    cmd.Flags().String(&secret, "secret", "x", "Hidden one").hidden = true;
    cmd.Flags().Bool(&color, "color", true, "Use colour");
    // A one-letter long name is still a long name: it is printed as "--a" with the shorthand
    // column left blank.
    cmd.Flags().Bool(&a, "a", false, "Short name");
    cmd.Flags().Int(&zero, "zero", 0, "Zero int");
    cmd.Flags().Duration(&none, "none", base::Duration(0), "Zero duration");
    // Two rules at once: the quoted word replaces "duration" in the flag column, and 1500
    // milliseconds are shown as 1.5s.
    cmd.Flags().Duration(&tick, "tick", std::chrono::milliseconds(1500), "Tick `interval` here");
    // Lines are sorted by long name, not by shorthand, so -m stands between color and none. The
    // widest entries, such as "--none duration", are followed by three spaces, which puts all
    // descriptions in the same column. Switches show no type, and their default appears when it is
    // true.
    EXPECT_EQ(FlagUsages(cmd.LocalFlags()),
              "      --a               Short name\n"
              "      --color           Use colour (default true)\n"
              "  -m, --multi string    First line\n"
              "                        second line\n"
              "      --none duration   Zero duration\n"
              "      --quote string    A default with escapes (default \"say \\\"hi\\\"\\n\")\n"
              "      --tick interval   Tick interval here (default 1.5s)\n"
              "      --zero int        Zero int\n");
    EXPECT_TRUE(color);  // binding sets the default at once
}

}  // namespace
}  // namespace cli

/*
 * Runs command lines against a small command tree and checks both halves of completion: the
 * answers to the hidden requests, and the scripts and help of the `completion` command. A Tree
 * builds the commands and registers the completed flag, Execute runs one argument list on it and
 * captures both streams, and the tests compare them with expected text. Candidates and the numeric
 * directive are read from standard output, diagnostics and directive names from standard error. A
 * run changes the tree's flags, so the table tests build a new one for each case.
 */
#include "cli/completion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/fake_system.h"

namespace cli {
namespace {

// A small tree with persistent flags (one with a shorthand, one with completed values),
// a group with an alias, leaves with local flags and positional arguments, a hidden
// command and a flag whose help runs over two lines.
struct Tree {
    // The flags write through pointers to these members and the pre-run hook captures `this`, so a
    // Tree must stay at the address where it was built.
    std::string output, token, name;
    bool quiet = false, wait = false;
    int64_t limit = 0;
    std::string hook;  // path of the command the root's pre-run hook saw
    std::unique_ptr<Command> root;
    Completer* completer = nullptr;

    // Builds in the order the calls need: flags and commands first, then the completion commands,
    // then the value function for `output`, which requires both the Completer and the Flag to
    // exist.
    Tree() {
        // The run function succeeds and prints nothing, so text captured by a test comes from the
        // library and not from a leaf.
        auto leaf = [](std::string use, std::string short_help) {
            auto c = std::make_unique<Command>(std::move(use));
            c->short_help = std::move(short_help);
            c->run = [](Command&, const Args&) { return base::Error(); };
            return c;
        };
        root = std::make_unique<Command>("tool");
        root->short_help = "Tool manages widgets.";
        root->version = "1.2.3";
        // An empty `hook` after a run shows that the root's hook was bypassed, which the request
        // tests rely on.
        root->persistent_pre_run = [this](Command& cmd, const Args&) {
            hook = cmd.CommandPath();
            return base::Error();
        };
        root->PersistentFlags().String(&output, "output", "table", "Output format: table or json");
        root->PersistentFlags().String(&token, "token", "", "API token");
        root->PersistentFlags().BoolP(&quiet, "quiet", "q", false, "Suppress notes");

        auto apps = std::make_unique<Command>("apps");
        apps->aliases = {"app"};
        apps->short_help = "Manage apps";
        auto list = leaf("list", "List apps");
        list->Flags().IntP(&limit, "limit", "l", 25, "Maximum number\nof apps");
        list->Flags().String(&name, "name", "", "Filter by name");
        apps->AddCommand(std::move(list));
        auto get = leaf("get [id]", "Show one app");
        // The limit concerns running `get`, not completing it: `apps get x` followed by an empty
        // word still answers `:0`, although a second argument would exceed it.
        get->args = MaximumNArgs(1);
        apps->AddCommand(std::move(get));
        root->AddCommand(std::move(apps));

        auto deploy = leaf("deploy", "Deploy an app");
        deploy->Flags().Bool(&wait, "wait", false, "Wait for the end");
        root->AddCommand(std::move(deploy));
        root->AddCommand(leaf("deployments", ""));  // no help text, no description
        auto internal = leaf("internal", "Internal");
        internal->hidden = true;
        root->AddCommand(std::move(internal));

        completer = &AddCompletionCommands(*root);
        // Registration is keyed by the Flag's address, so this must be the object owned by root.
        // Lookup returns null for an unknown name, hence `output` has to be defined before this
        // line dereferences it.
        completer->RegisterFlag(*root->PersistentFlags().Lookup("output"),
                                FixedCompletions({"json", "table"}, kShellCompNoFileComp));
    }
};

struct Result {
    base::Error err;
    std::string out, errout;
};

// Runs argv, the words after the program name. Nothing here resets the flag variables, their
// `changed` marks or `hook`, so a second call on the same Tree may see what the first one set.
Result Execute(Tree& t, const Args& argv) {
    sys::FakeOut out, err;
    Result r;
    r.err = t.root->Execute(base::Context::Background(), argv, out, err);
    r.out = out.str();
    r.errout = err.str();
    return r;
}

// Puts the request name in front of the typed words. The last word is the one being completed:
// `Request({"apps", ""})` asks what may follow `apps`, while `Request({"apps"})` asks for names
// that begin with it.
Args Request(std::initializer_list<std::string> words) {
    Args a{"__complete"};
    a.insert(a.end(), words);
    return a;
}

// The answer to an empty word at the root, sorted by name. `completion` comes from
// AddCompletionCommands and `help` from the library itself. `deployments` has no description and
// therefore no tab after its name.
const char kRootCommands[] =
    "apps\tManage apps\n"
    "completion\tGenerate the autocompletion script for the specified shell\n"
    "deploy\tDeploy an app\n"
    "deployments\n"
    "help\tHelp about any command\n";

// In Candidates `out` is the whole standard output. In FailuresStillEndWithADirective the output
// is the same for each case, and `out` holds the diagnostic expected on standard error before the
// directive line.
struct Case {
    Args argv;
    std::string out;
    std::string directive;  // on standard error
};

// Each expected text ends in `:` and the directive as a number, and the third field names the same
// bits: `:4` goes with NoFileComp, `:0` with Default. `:0` lets the shell offer file names, so it
// is expected where a value or argument has no registered function.
TEST(CompleteTest, Candidates) {
    // Word position decides some results. In `--token apps apps l` the first `apps` is the token's
    // value and the second the command, so `l` is matched against the children of `apps`. In `-ql`
    // the switch `q` takes no value, and the next word belongs to `l`.
    const Case cases[] = {
        // Command names, sorted, with help and without hidden ones.
        {Request({""}), std::string(kRootCommands) + ":4\n", "ShellCompDirectiveNoFileComp"},
        {{"__complete"}, std::string(kRootCommands) + ":4\n", "ShellCompDirectiveNoFileComp"},
        // Prefix match on names only: the alias "app" is no candidate.
        {Request({"app"}), "apps\tManage apps\n:4\n", "ShellCompDirectiveNoFileComp"},
        {Request({"dep"}), "deploy\tDeploy an app\ndeployments\n:4\n",
         "ShellCompDirectiveNoFileComp"},
        {Request({"zz"}), ":4\n", "ShellCompDirectiveNoFileComp"},
        {Request({"int"}), ":4\n", "ShellCompDirectiveNoFileComp"},
        {Request({"__"}), ":4\n", "ShellCompDirectiveNoFileComp"},
        // The alias leads to the group all the same.
        {Request({"app", ""}), "get\tShow one app\nlist\tList apps\n:4\n",
         "ShellCompDirectiveNoFileComp"},
        // Persistent flags before the command word are skipped, with their values.
        {Request({"--token", "apps", "apps", "l"}), "list\tList apps\n:4\n",
         "ShellCompDirectiveNoFileComp"},
        {Request({"-q", ""}), std::string(kRootCommands) + ":4\n", "ShellCompDirectiveNoFileComp"},
        // Flag names: inherited first, then local; shorthands after their long forms.
        {Request({"-"}),
         "--help\thelp for tool\n-h\thelp for tool\n--output\tOutput format: table or json\n"
         "--quiet\tSuppress notes\n-q\tSuppress notes\n--token\tAPI token\n"
         "--version\tversion for tool\n-v\tversion for tool\n:4\n",
         "ShellCompDirectiveNoFileComp"},
        {Request({"apps", "list", "-"}),
         "--output\tOutput format: table or json\n--quiet\tSuppress notes\n-q\tSuppress notes\n"
         "--token\tAPI token\n--help\thelp for list\n-h\thelp for list\n"
         "--limit\tMaximum number\n-l\tMaximum number\n--name\tFilter by name\n:4\n",
         "ShellCompDirectiveNoFileComp"},
        // Flags given are left out; "--" offers long names only.
        {Request({"apps", "list", "-q", "--limit", "3", "--"}),
         "--output\tOutput format: table or json\n--token\tAPI token\n--help\thelp for list\n"
         "--name\tFilter by name\n:4\n",
         "ShellCompDirectiveNoFileComp"},
        {Request({"deploy", "--w"}), "--wait\tWait for the end\n:4\n",
         "ShellCompDirectiveNoFileComp"},
        // Flag values: registered ones, after a space or "=", not matched by the program.
        {Request({"apps", "list", "--output", ""}), "json\ntable\n:4\n",
         "ShellCompDirectiveNoFileComp"},
        {Request({"apps", "list", "--output", "j"}), "json\ntable\n:4\n",
         "ShellCompDirectiveNoFileComp"},
        {Request({"apps", "list", "--output=j"}), "json\ntable\n:4\n",
         "ShellCompDirectiveNoFileComp"},
        // Other values and positional arguments: the shell's default.
        {Request({"apps", "list", "--limit", ""}), ":0\n", "ShellCompDirectiveDefault"},
        {Request({"apps", "list", "-ql", ""}), ":0\n", "ShellCompDirectiveDefault"},
        {Request({"apps", "list", "--name="}), ":0\n", "ShellCompDirectiveDefault"},
        {Request({"apps", "get", ""}), ":0\n", "ShellCompDirectiveDefault"},
        {Request({"apps", "get", "x", ""}), ":0\n", "ShellCompDirectiveDefault"},
        {Request({"deploy", "--wait", ""}), ":0\n", "ShellCompDirectiveDefault"},
        // A positional word ends the subcommands of a group.
        {Request({"apps", "x", ""}), ":0\n", "ShellCompDirectiveDefault"},
        // After "--" everything is an argument.
        {Request({"apps", "list", "--", "-"}), ":0\n", "ShellCompDirectiveDefault"},
        {Request({"apps", "list", "--", "--output", ""}), ":0\n", "ShellCompDirectiveDefault"},
        // Help or version given: nothing more to type.
        {Request({"apps", "--help", ""}), ":4\n", "ShellCompDirectiveNoFileComp"},
        {Request({"-v", "-"}), ":4\n", "ShellCompDirectiveNoFileComp"},
        // `help` completes command paths.
        {Request({"help", "ap"}), "apps\tManage apps\n:4\n", "ShellCompDirectiveNoFileComp"},
        {Request({"help", "apps", ""}), "get\tShow one app\nlist\tList apps\n:4\n",
         "ShellCompDirectiveNoFileComp"},
        {Request({"help", "bogus", ""}), ":4\n", "ShellCompDirectiveNoFileComp"},
        // The completion commands take no files.
        {Request({"completion", ""}),
         "bash\tGenerate the autocompletion script for bash\n"
         "fish\tGenerate the autocompletion script for fish\n"
         "powershell\tGenerate the autocompletion script for powershell\n"
         "zsh\tGenerate the autocompletion script for zsh\n:4\n",
         "ShellCompDirectiveNoFileComp"},
        {Request({"completion", "bash", ""}), ":4\n", "ShellCompDirectiveNoFileComp"},
        {Request({"completion", "bash", "--n"}),
         "--no-descriptions\tdisable completion descriptions\n:4\n",
         "ShellCompDirectiveNoFileComp"},
        // Without descriptions.
        {{"__completeNoDesc", "dep"}, "deploy\ndeployments\n:4\n", "ShellCompDirectiveNoFileComp"},
        {{"__completeNoDesc", "apps", "list", "--l"},
         "--limit\n:4\n",
         "ShellCompDirectiveNoFileComp"},
    };
    for (const Case& c : cases) {
        // Parsing marks flags as changed, and flags already given are left out of the candidates,
        // so on a shared tree `--limit 3` from one case could remove `--limit` from a later
        // answer.
        Tree t;
        Result r = Execute(t, c.argv);
        std::string line = ::testing::PrintToString(c.argv);
        EXPECT_FALSE(r.err) << line << ": " << r.err.Text();
        EXPECT_EQ(r.out, c.out) << line;
        EXPECT_EQ(r.errout, "Completion ended with directive: " + c.directive + "\n") << line;
        // The request has a hook of its own: the root's never runs for it.
        EXPECT_EQ(t.hook, "") << line;
    }
}

// A request that cannot be completed still returns no error and prints `:0`, with the reason on
// standard error. The shell thus gets a directive it can parse even for a broken command line.
TEST(CompleteTest, FailuresStillEndWithADirective) {
    // Flags are parsed from the words before the last, so `--wait=x` fails although the word being
    // completed is empty. In `--bogus=` the flag is part of the last word itself, and the message
    // comes from looking it up instead of from parsing.
    const Case cases[] = {
        {Request({"bogus", ""}),
         "[Debug] [Error] unable to find a command for arguments: [bogus]\n",
         "ShellCompDirectiveDefault"},
        {Request({"apps", "--bogus", ""}),
         "[Debug] [Error] Error while parsing flags from args [--bogus]: unknown flag: --bogus\n",
         "ShellCompDirectiveDefault"},
        {Request({"deploy", "--wait=x", ""}),
         "[Debug] [Error] Error while parsing flags from args [--wait=x]: invalid argument \"x\" "
         "for \"--wait\" flag: strconv.ParseBool: parsing \"x\": invalid syntax\n",
         "ShellCompDirectiveDefault"},
        // A word starting with "-" is a flag name, so the flag before it lacks its value.
        {Request({"--output", "-"}),
         "[Debug] [Error] Error while parsing flags from args [--output]: flag needs an argument: "
         "--output\n",
         "ShellCompDirectiveDefault"},
        {Request({"deploy", "--bogus="}),
         "[Debug] [Error] Subcommand 'deploy' does not support flag 'bogus'\n",
         "ShellCompDirectiveDefault"},
    };
    for (const Case& c : cases) {
        Tree t;
        Result r = Execute(t, c.argv);
        std::string line = ::testing::PrintToString(c.argv);
        EXPECT_FALSE(r.err) << line;
        EXPECT_EQ(r.out, ":0\n") << line;
        EXPECT_EQ(r.errout, c.out + "Completion ended with directive: " + c.directive + "\n")
            << line;
    }
}

TEST(CompleteTest, ArgsCompletionGetsPositionalArgumentsAndTheWord) {
    Tree t;
    // The indexes follow the order of the AddCommand calls: `apps` was added first, and below it
    // `list`, then `get`.
    Command* get = t.root->Commands()[0]->Commands()[1];
    ASSERT_EQ(get->CommandPath(), "tool apps get");
    Args seen_args;
    std::string seen_word;
    // The function is kept in the Completer and runs inside Execute below, while the captured
    // locals are still alive. The word arrives as a view and is copied into a string to be
    // compared after the call.
    t.completer->RegisterArgs(*get, [&](Command& cmd, const Args& args, std::string_view word) {
        EXPECT_EQ(&cmd, get);
        seen_args = args;
        seen_word = word;
        // One candidate with a description and one without. The directive combines 4 and 32, which
        // gives the `:36` expected below.
        return Completion{{"web\tThe web app", "worker"},
                          kShellCompNoFileComp | kShellCompKeepOrder};
    });
    // Flags are taken out wherever they stand: `--token` consumes `t`, `-q` consumes nothing, and
    // `w` is the word being completed, which leaves `a1` as the sole argument.
    Result r = Execute(t, Request({"apps", "get", "--token", "t", "a1", "-q", "w"}));
    EXPECT_EQ(r.out, "web\tThe web app\nworker\n:36\n");
    EXPECT_EQ(r.errout,
              "Completion ended with directive: ShellCompDirectiveNoFileComp, "
              "ShellCompDirectiveKeepOrder\n");
    EXPECT_EQ(seen_args, Args{"a1"});
    EXPECT_EQ(seen_word, "w");
}

// Names are joined in ascending bit order: 6 is 2 + 4 and gives NoSpace before NoFileComp. Zero
// has a name of its own because no bit is set, and 64, beyond the highest known bit 32, gives an
// error text with the number.
TEST(CompleteTest, DirectiveNames) {
    EXPECT_EQ(DirectiveName(0), "ShellCompDirectiveDefault");
    EXPECT_EQ(DirectiveName(1), "ShellCompDirectiveError");
    EXPECT_EQ(DirectiveName(6), "ShellCompDirectiveNoSpace, ShellCompDirectiveNoFileComp");
    EXPECT_EQ(DirectiveName(8 | 16 | 32),
              "ShellCompDirectiveFilterFileExt, ShellCompDirectiveFilterDirs, "
              "ShellCompDirectiveKeepOrder");
    EXPECT_EQ(DirectiveName(64), "ERROR unexpected ShellCompDirective value: 64");
}

TEST(CompletionCommandTest, HiddenRequestsStayOutOfHelpAndSuggestions) {
    Tree t;
    Result r = Execute(t, {});
    // The name column is as wide as `deployments`, the longest visible name, whose row ends in the
    // separating space because it has no help text. The longer `__completeNoDesc` would widen the
    // column if it were listed.
    EXPECT_EQ(r.out,
              "Tool manages widgets.\n"
              "\n"
              "Usage:\n"
              "  tool [command]\n"
              "\n"
              "Available Commands:\n"
              "  apps        Manage apps\n"
              "  completion  Generate the autocompletion script for the specified shell\n"
              "  deploy      Deploy an app\n"
              "  deployments \n"
              "  help        Help about any command\n"
              "\n"
              "Flags:\n"
              "  -h, --help            help for tool\n"
              "      --output string   Output format: table or json (default \"table\")\n"
              "  -q, --quiet           Suppress notes\n"
              "      --token string    API token\n"
              "  -v, --version         version for tool\n"
              "\n"
              "Use \"tool [command] --help\" for more information about a command.\n");
    EXPECT_EQ(t.root->SuggestionsFor("__complete"), std::vector<std::string>{});
    EXPECT_EQ(t.root->SuggestionsFor("__completeNoDesc"), std::vector<std::string>{});

    // The requests exist only while one runs: no help topic, as unknown words are.
    for (const Args& topic :
         {Args{"__complete"}, Args{"__completeNoDesc"}, Args{"__complete", "apps"}}) {
        Tree u;
        Args argv = {"help"};
        argv.insert(argv.end(), topic.begin(), topic.end());
        Result h = Execute(u, argv);
        Tree v;
        // Replaces the first topic word only, so the two-word topic keeps its `apps` and both runs
        // have the same shape.
        argv[1] = "bogus";
        Result unknown = Execute(v, argv);
        EXPECT_FALSE(h.err);
        EXPECT_EQ(h.out, "");
        EXPECT_TRUE(h.errout.starts_with("Unknown help topic [`" + topic[0] + "`")) << h.errout;
        // The text before `]` contains the topic words, which differ between the runs, so the
        // comparison starts at the bracket.
        EXPECT_EQ(h.errout.substr(h.errout.find(']')),
                  unknown.errout.substr(unknown.errout.find(']')));
    }
}

// An unknown shell name and an extra argument end differently: `completion tcsh` prints the
// group's help without an error, while `completion bash extra` is refused. Output is compared by
// its beginning only, so the table does not depend on the later text of a script.
TEST(CompletionCommandTest, GroupAndShellCommands) {
    struct {
        Args argv;
        std::string out_prefix;  // empty: an error is expected
        std::string err = {};
    } cases[] = {
        {{"completion"},
         "Generate the autocompletion script for tool for the specified shell.\n"
         "See each sub-command's help for details on how to use the generated "
         "script.\n\nUsage:\n  tool completion [command]\n\nAvailable Commands:\n"
         "  bash        Generate the autocompletion script for bash\n"},
        {{"completion", "tcsh"}, "Generate the autocompletion script for tool for the specified"},
        {{"completion", "bash", "extra"},
         "",
         "unknown command \"extra\" for \"tool completion bash\""},
        {{"completion", "fish", "-h"},
         "Generate the autocompletion script for the fish shell.\n\n"
         "To load completions in your current shell session:\n\n"
         "\ttool completion fish | source\n\n"
         "To load completions for every new session, execute once:\n\n"
         "\ttool completion fish > ~/.config/fish/completions/tool.fish\n\n"
         "You will need to start a new shell for this setup to take effect.\n\n"
         "Usage:\n  tool completion fish [flags]\n\n"
         "Flags:\n"
         "  -h, --help              help for fish\n"
         "      --no-descriptions   disable completion descriptions\n\n"
         "Global Flags:\n"},
        {{"completion", "zsh", "--help"}, "Generate the autocompletion script for the zsh shell."},
        {{"completion", "powershell", "-h"},
         "Generate the autocompletion script for powershell.\n\n"
         "To load completions in your current shell session:\n\n"
         "\ttool completion powershell | Out-String | Invoke-Expression\n\n"
         "To load completions for every new session, add the output of the above command\n"
         "to your powershell profile.\n\n"
         "Usage:\n  tool completion powershell [flags]\n\n"},
        {{"completion", "bash"}, "# bash completion for tool "},
        {{"completion", "zsh"}, "#compdef tool\n"},
        {{"completion", "fish"}, "# fish completion for tool\n"},
        {{"completion", "powershell"}, "# powershell completion for tool\n"},
    };
    for (const auto& c : cases) {
        Tree t;
        Result r = Execute(t, c.argv);
        std::string line = ::testing::PrintToString(c.argv);
        // A refused argument must come back as an error with nothing on standard output, which
        // users redirect into a script file.
        if (c.out_prefix.empty()) {
            EXPECT_EQ(r.err.Text(), c.err) << line;
            EXPECT_EQ(r.out, "") << line;
            continue;
        }
        EXPECT_FALSE(r.err) << line << ": " << r.err.Text();
        EXPECT_EQ(r.out.substr(0, c.out_prefix.size()), c.out_prefix) << line;
    }

    // The script commands run the root's hook like any other command.
    Tree t;
    // `--no-descriptions` becomes `descriptions = false`, and the command prints exactly what the
    // generator returns for the root's name.
    Result r = Execute(t, {"completion", "bash", "--no-descriptions"});
    EXPECT_EQ(t.hook, "tool completion bash");
    EXPECT_EQ(r.out, BashCompletionScript("tool", false));
}

// The hyphen in `my-tool` tells two uses of the name apart: the command word keeps it, while
// function names need `_my_tool`.
TEST(CompletionScriptTest, ScriptsNameTheProgramAndTheRequest) {
    using Gen = std::string (*)(std::string_view, bool);
    for (Gen gen : {&BashCompletionScript, &ZshCompletionScript, &FishCompletionScript,
                    &PowerShellCompletionScript}) {
        const std::string with = gen("my-tool", true);
        const std::string without = gen("my-tool", false);
        for (const char* placeholder : {"@PROG@", "@FUNC@", "@REQUEST@"}) {
            EXPECT_EQ(with.find(placeholder), std::string::npos) << placeholder;
        }
        // The trailing space matters: `__complete` is also the beginning of `__completeNoDesc`, so
        // without the space the search would match either request.
        EXPECT_NE(with.find("__complete "), std::string::npos) << with;
        EXPECT_EQ(with.find("__completeNoDesc"), std::string::npos) << with;
        EXPECT_NE(without.find("__completeNoDesc "), std::string::npos) << without;
        // Function names cannot hold "-".
        EXPECT_EQ(with.find("_my-tool"), std::string::npos) << with;
        EXPECT_NE(with.find("my-tool"), std::string::npos) << with;
    }
    EXPECT_NE(BashCompletionScript("my-tool", true).find("complete -F _my_tool my-tool\n"),
              std::string::npos);
    EXPECT_NE(ZshCompletionScript("my-tool", true).find("compdef _my_tool my-tool\n"),
              std::string::npos);
    // `-e` erases completions registered earlier for the command, so old entries do not mix with
    // the new ones.
    EXPECT_NE(FishCompletionScript("my-tool", true).find("complete -c my-tool -e\n"),
              std::string::npos);
    // The command may be typed with or without `.exe`, so both names are registered.
    EXPECT_NE(PowerShellCompletionScript("my-tool", true)
                  .find("Register-ArgumentCompleter -Native -CommandName 'my-tool', 'my-tool.exe' "
                        "-ScriptBlock {"),
              std::string::npos);
}

}  // namespace
}  // namespace cli

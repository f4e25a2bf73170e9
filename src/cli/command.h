#pragma once
// A command tree with the user-visible behaviour of Go's most common CLI framework
// (commands, its flag parser, help and version output, error texts), so that scripts
// written against that behaviour keep working.
//
// Building a tree:
//
//     auto root = std::make_unique<cli::Command>("vantyx");
//     root->short_help = "...";
//     root->version = version::String();           // adds -v/--version to the root
//     root->PersistentFlags().String(&opts.token, "token", "", "API token");
//     root->persistent_pre_run = [&](cli::Command& cmd, const cli::Args&) { ... };
//
//     auto get = std::make_unique<cli::Command>("get [id]");
//     get->args = cli::MaximumNArgs(1);
//     get->Flags().IntP(&limit, "limit", "l", 25, "Maximum number of apps");
//     get->run = [&](cli::Command& cmd, const cli::Args& args) -> base::Error { ... };
//     apps->AddCommand(std::move(get));             // children keep insertion order
//
//     base::Error err = root->Execute(ctx, args_without_program_name, out, err_stream);
//
// Execute parses, checks the argument rule, prints help or the version line to `out`
// when asked, runs the nearest persistent pre-run hook and then the run function, and
// returns the first error. It never prints an error or usage text itself: the caller
// prints the returned error. Run functions reach the context and the streams through
// cmd.Context(), cmd.Out() and cmd.Err().
//
// Commands without a run function are groups: invoked alone (or followed by a word that
// is no subcommand) they print their help. The `help` command is appended to the root
// at Execute time, -h/--help to each command as it runs or shows help.
//
// Shell completion walks the same tree: Commands(), Find() (the command a partial line
// reaches and the words left for it), ParseFlags() with ParsedArgs()/ArgsLenAtDash(),
// LocalFlags()/InheritedFlags() with each flag's `changed` state. Hidden commands and
// commands whose use lines carry no " [flags]" (disable_flags_in_use_line) are plain
// settings. A `completion` command should be added after all other commands, as
// suggestions for unknown commands follow insertion order.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "cli/flag.h"
#include "sys/sys.h"

namespace cli {

class Command;

using Args = std::vector<std::string>;
// A run function or pre-run hook: the command that runs and its positional arguments.
using RunFunc = std::function<base::Error(Command& cmd, const Args& args)>;
// An argument-count rule; an error stops the command before the pre-run hook.
using ArgsRule = std::function<base::Error(const Command& cmd, const Args& args)>;

// "unknown command %q for %q" for any argument.
ArgsRule NoArgs();
ArgsRule ArbitraryArgs();
ArgsRule ExactArgs(int n);           // "accepts %d arg(s), received %d"
ArgsRule MinimumNArgs(int n);        // "requires at least %d arg(s), only received %d"
ArgsRule MaximumNArgs(int n);        // "accepts at most %d arg(s), received %d"
ArgsRule RangeArgs(int lo, int hi);  // "accepts between %d and %d arg(s), received %d"

// The line -v/--version prints for a root named `name`: "<name> version <version>\n".
std::string VersionLine(std::string_view name, std::string_view version);

// Annotation of a command that `help` treats as an unknown topic, with everything below
// it (the completion requests, which exist only while a request runs).
inline constexpr std::string_view kNoHelpTopic = "cli.no-help-topic";

// Returned by the flag parser for --help/-h when no help flag is defined
// ("pflag: help requested"); Execute turns it into the help screen.
const base::Error& ErrHelp();

class Command {
  public:
    explicit Command(std::string use = "");
    // Commands may be derived to own the values their flags are bound to.
    virtual ~Command() = default;
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    // ---- settings ----
    std::string use;  // "get [id]": the first word is the name
    std::vector<std::string> aliases;
    std::string short_help;
    std::string long_help;  // shown instead of short_help on the command's own help
    std::string example;    // shown under "Examples:" when set
    std::string version;    // on the root: adds -v/--version printing "<name> version <version>"
    bool hidden = false;    // not listed, not suggested; still runs
    bool disable_flag_parsing = false;       // every word after the command is an argument
    bool disable_flags_in_use_line = false;  // no " [flags]" after the use line
    ArgsRule args;  // empty: any arguments, but the root rejects unknown commands
    RunFunc run;    // empty: a group, which prints its help
    // Runs before the run function of this command or any descendant that has no hook
    // of its own, after flags and arguments were accepted.
    RunFunc persistent_pre_run;
    // Free-form data for tools that walk the tree (shell completion).
    std::map<std::string, std::string> annotations;

    // ---- tree ----
    Command& AddCommand(std::unique_ptr<Command> cmd);
    // Detaches cmd (a child of this command) and hands it back; nullptr if not a child.
    std::unique_ptr<Command> RemoveCommand(Command* cmd);
    // Children in insertion order (help screens sort them by name).
    std::vector<Command*> Commands() const;
    Command* Parent() const { return parent_; }
    Command& Root();
    const Command& Root() const;
    // The root's `help` command, once Execute (or InitDefaultHelpCmd) added it.
    Command* HelpCommand() const { return help_cmd_; }

    std::string Name() const;
    std::string CommandPath() const;  // "vantyx apps get"
    std::string UseLine() const;      // "vantyx apps get [id] [flags]"
    std::string NameAndAliases() const;
    bool HasAlias(std::string_view name) const;
    bool Runnable() const { return static_cast<bool>(run); }
    bool HasSubCommands() const { return !children_.empty(); }
    bool HasAvailableSubCommands() const;
    // Listed in help and offered as a suggestion: not hidden, not `help`, and runnable or
    // with available subcommands.
    bool IsAvailableCommand() const;
    bool IsAdditionalHelpTopicCommand() const;

    // ---- flags ----
    FlagSet& Flags() { return flags_; }             // this command's own flags
    FlagSet& PersistentFlags() { return pflags_; }  // inherited by all descendants
    // Every flag the command parses: own, own persistent, then ancestors' persistent
    // flags (nearest first); the first of a name wins.
    Flag* LookupFlag(std::string_view name) const;
    Flag* LookupShorthand(char shorthand) const;
    bool Changed(std::string_view name) const;
    // Own and own persistent flags, sorted by name.
    std::vector<Flag*> LocalFlags() const;
    // Ancestors' persistent flags not shadowed by local ones, sorted by name.
    std::vector<Flag*> InheritedFlags() const;
    void InitDefaultHelpFlag();     // -h/--help "help for <name>"
    void InitDefaultVersionFlag();  // -v/--version when `version` is set
    void InitDefaultHelpCmd();      // appends `help` to a root that has subcommands

    // ---- parsing ----
    struct FindResult {
        Command* cmd = nullptr;  // the command the words lead to (never null)
        Args rest;               // the words left for it, flags included
        base::Error err;         // unknown command under the root
    };
    // Follows command words (skipping flags and their values) from this command.
    FindResult Find(const Args& words);
    // Parses flags into the bound variables; positional words go to ParsedArgs().
    base::Error ParseFlags(const Args& words);
    const Args& ParsedArgs() const { return parsed_args_; }
    // Number of positional words before "--", or -1 when there was none.
    int ArgsLenAtDash() const { return args_len_at_dash_; }
    base::Error ValidateArgs(const Args& positional) const;
    // Visible subcommands within edit distance 2 of word or starting with it (both
    // ignoring case), in insertion order.
    std::vector<std::string> SuggestionsFor(std::string_view word) const;

    // ---- help ----
    std::string HelpText() const;   // what -h prints
    std::string UsageText() const;  // the "Usage:" part onwards

    // ---- running ----
    // Runs the command line (without the program name) from the root.
    base::Error Execute(const base::Context& ctx, Args words, sys::OutStream& out,
                        sys::OutStream& err);
    // The context, standard output and error of the current Execute (kept by the root);
    // outside Execute the streams discard what is written.
    const base::Context& Context() const;
    sys::OutStream& Out() const;
    sys::OutStream& Err() const;

  private:
    base::Error ExecuteFound(Args words);
    base::Error PrintHelp();
    int NamePadding() const;
    int CommandPathPadding() const;
    Command* FindNext(std::string_view word) const;
    bool TakesNextWord(const std::string& word) const;
    Args StripFlags(const Args& words) const;
    Args ArgsMinusFirstX(const Args& words, std::string_view x) const;
    base::Error ParseLong(const std::string& word, const Args& words, size_t& next);
    base::Error ParseShort(const std::string& word, const Args& words, size_t& next);

    Command* parent_ = nullptr;
    std::vector<std::unique_ptr<Command>> children_;
    Command* help_cmd_ = nullptr;
    FlagSet flags_;
    FlagSet pflags_;
    bool help_value_ = false;
    bool version_value_ = false;
    Args parsed_args_;
    int args_len_at_dash_ = -1;

    // Set on the root during Execute.
    base::Context ctx_ = base::Context::Background();
    sys::OutStream* out_ = nullptr;
    sys::OutStream* err_ = nullptr;
};

}  // namespace cli

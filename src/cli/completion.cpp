#include "cli/completion.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

#include "base/utf8.h"

namespace cli {
namespace {

constexpr std::string_view kBashTemplate =
#include "cli/completion/bash.inc"
    ;
constexpr std::string_view kZshTemplate =
#include "cli/completion/zsh.inc"
    ;
constexpr std::string_view kFishTemplate =
#include "cli/completion/fish.inc"
    ;
constexpr std::string_view kPowerShellTemplate =
#include "cli/completion/powershell.inc"
    ;

constexpr std::string_view kRequest = "__complete";
constexpr std::string_view kRequestNoDesc = "__completeNoDesc";

bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
    for (size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size())) {
        s.replace(pos, from.size(), to);
    }
}

// Shell function names allow fewer characters than program names.
std::string FunctionName(std::string_view program) {
    std::string out(program);
    for (char& c : out) {
        const bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) c = '_';
    }
    return out;
}

std::string Fill(std::string_view tmpl, std::string_view program, bool descriptions) {
    std::string s(tmpl);
    ReplaceAll(s, "@FUNC@", FunctionName(program));
    ReplaceAll(s, "@PROG@", program);
    ReplaceAll(s, "@REQUEST@", descriptions ? kRequest : kRequestNoDesc);
    return s;
}

// Go's %v of a string slice: "[a b c]".
std::string SliceText(const Args& words) {
    std::string out = "[";
    for (size_t i = 0; i < words.size(); ++i) {
        if (i > 0) out += " ";
        out += words[i];
    }
    return out + "]";
}

// "--name" (at least one character) or "-x...": a word naming a flag.
bool IsFlagWord(std::string_view w) {
    return (w.size() >= 3 && StartsWith(w, "--")) || (w.size() >= 2 && w[0] == '-' && w[1] != '-');
}

// A one-character name is a shorthand, looked up as such first.
Flag* FindFlag(const Command& cmd, std::string_view name) {
    if (name.size() == 1) {
        Flag* f = cmd.LookupShorthand(name[0]);
        if (f == nullptr) return nullptr;
        return cmd.LookupFlag(f->name);
    }
    return cmd.LookupFlag(name);
}

// The flag whose value is being completed, if any, and the words left for parsing.
struct FlagValueCheck {
    Flag* flag = nullptr;
    Args args;
    std::string to_complete;
    base::Error unknown;  // the flag named is not one of the command's
};

// "--flag=val", "-f=val", or a value after "--flag"/"-f" in the previous word. The
// previous word is dropped from the words to parse, as its value is still incomplete.
FlagValueCheck CheckFlagValue(const Command& cmd, const Args& args, const std::string& last) {
    FlagValueCheck out{nullptr, args, last, {}};
    if (cmd.disable_flag_parsing) return out;

    std::string name;
    bool with_equal = false;
    if (!last.empty() && last[0] == '-') {
        const size_t eq = last.find('=');
        if (eq == std::string::npos) return out;  // a flag name
        name = StartsWith(last, "--") ? last.substr(2, eq - 2) : last.substr(eq - 1, 1);
        out.to_complete = last.substr(eq + 1);
        with_equal = true;
    } else if (!args.empty()) {
        const std::string& prev = args.back();
        if (IsFlagWord(prev) && prev.find('=') == std::string::npos) {
            name = StartsWith(prev, "--") ? prev.substr(2) : prev.substr(prev.size() - 1);
            out.args.pop_back();
        }
    }
    if (name.empty()) return out;

    Flag* f = FindFlag(cmd, name);
    if (f == nullptr) {
        return {nullptr, args, last,
                base::Error::New(
                    fmt::format("Subcommand '{}' does not support flag '{}'", cmd.Name(), name))};
    }
    if (!with_equal && !f->no_opt_def_val.empty()) {
        // A switch takes no value from the next word: the word is a new one.
        return {nullptr, args, last, {}};
    }
    out.flag = f;
    return out;
}

std::vector<Command*> SortedByName(std::vector<Command*> cmds) {
    std::stable_sort(cmds.begin(), cmds.end(),
                     [](const Command* a, const Command* b) { return a->Name() < b->Name(); });
    return cmds;
}

// The names of cmd's subcommands starting with prefix, `help` included, with their short
// help. Sets NoFileComp whenever cmd has any subcommand to offer.
void AddSubcommands(const Command& cmd, std::string_view prefix, Completion& c) {
    for (const Command* sub : SortedByName(cmd.Commands())) {
        if (!sub->IsAvailableCommand() && sub != cmd.HelpCommand()) continue;
        if (StartsWith(sub->Name(), prefix)) {
            c.candidates.push_back(sub->Name() + "\t" + sub->short_help);
        }
        c.directive = kShellCompNoFileComp;
    }
}

void AddFlagNames(const std::vector<Flag*>& flags, std::string_view prefix, Completion& c) {
    for (const Flag* f : flags) {
        if (f->changed || f->hidden) continue;
        if (StartsWith("--" + f->name, prefix))
            c.candidates.push_back("--" + f->name + "\t" + f->usage);
        if (!f->shorthand.empty() && StartsWith("-" + f->shorthand, prefix)) {
            c.candidates.push_back("-" + f->shorthand + "\t" + f->usage);
        }
    }
}

// `help [command]` completes a command path.
Completion CompleteHelpTopic(Command& help, const Args& args, std::string_view to_complete) {
    Completion c;
    Command::FindResult found = help.Root().Find(args);
    if (!found.err) AddSubcommands(*found.cmd, to_complete, c);
    c.directive = kShellCompNoFileComp;
    return c;
}

// What a completion request prints for one candidate: the first line only, without the
// description when none is wanted, without surrounding blanks (a bare trailing tab would
// make zsh show an empty description).
std::string CandidateLine(std::string_view candidate, bool descriptions) {
    if (!descriptions) candidate = candidate.substr(0, candidate.find('\t'));
    candidate = candidate.substr(0, candidate.find('\n'));
    return std::string(base::TrimSpace(candidate));
}

RunFunc RequestRun(std::shared_ptr<Completer> completer, bool descriptions) {
    return [completer = std::move(completer), descriptions](Command& cmd,
                                                            const Args& words) -> base::Error {
        Completer::Outcome o = completer->Complete(cmd.Root(), words);
        // The shell reads standard output only; a request never fails, so that the user's
        // line is left alone rather than covered with an error.
        if (o.err) (void)cmd.Err().Write("[Debug] [Error] " + o.err.Text() + "\n");
        std::string out;
        for (const std::string& cand : o.completion.candidates) {
            out += CandidateLine(cand, descriptions) + "\n";
        }
        out += fmt::format(":{}\n", o.completion.directive);
        (void)cmd.Out().Write(out);
        (void)cmd.Err().Write(
            "Completion ended with directive: " + DirectiveName(o.completion.directive) + "\n");
        return {};
    };
}

std::unique_ptr<Command> RequestCmd(std::shared_ptr<Completer> completer, bool descriptions) {
    auto c = std::make_unique<Command>(std::string(kRequest) + " [command-line]");
    c->short_help = "Request shell completion choices for the specified command-line";
    c->long_help = fmt::format(
        "{} is a special command that is used by the shell completion logic\n"
        "to request completion choices for the specified command-line.",
        kRequest);
    // Both requests are named __complete: the first command answers to that name, the
    // second only to its alias. A name as long as the alias would widen the columns of
    // every help screen, which count hidden commands too.
    if (!descriptions) c->aliases = {std::string(kRequestNoDesc)};
    c->hidden = true;
    c->disable_flag_parsing = true;
    c->disable_flags_in_use_line = true;
    c->args = ArbitraryArgs();
    // Exists only while a request runs: `help __complete` is an unknown topic.
    c->annotations[std::string(kNoHelpTopic)] = "true";
    // Shadows the root's hook: a request reads no file and starts nothing.
    c->persistent_pre_run = [](Command&, const Args&) { return base::Error(); };
    c->run = RequestRun(std::move(completer), descriptions);
    return c;
}

struct Shell {
    std::string_view name;
    std::string (*script)(std::string_view, bool);
    bool flags_in_use_line;      // " [flags]" after the use line
    std::string_view long_help;  // {0}: the program's name
};

constexpr std::array<Shell, 4> kShells = {{
    {"bash", BashCompletionScript, false,
     R"(Generate the autocompletion script for the bash shell.

This script depends on the 'bash-completion' package.
If it is not installed already, you can install it via your OS's package manager.

To load completions in your current shell session:

	source <({0} completion bash)

To load completions for every new session, execute once:

#### Linux:

	{0} completion bash > /etc/bash_completion.d/{0}

#### macOS:

	{0} completion bash > $(brew --prefix)/etc/bash_completion.d/{0}

You will need to start a new shell for this setup to take effect.
)"},
    {"zsh", ZshCompletionScript, false,
     R"(Generate the autocompletion script for the zsh shell.

If shell completion is not already enabled in your environment you will need
to enable it.  You can execute the following once:

	echo "autoload -U compinit; compinit" >> ~/.zshrc

To load completions in your current shell session:

	source <({0} completion zsh)

To load completions for every new session, execute once:

#### Linux:

	{0} completion zsh > "${{fpath[1]}}/_{0}"

#### macOS:

	{0} completion zsh > $(brew --prefix)/share/zsh/site-functions/_{0}

You will need to start a new shell for this setup to take effect.
)"},
    {"fish", FishCompletionScript, true,
     R"(Generate the autocompletion script for the fish shell.

To load completions in your current shell session:

	{0} completion fish | source

To load completions for every new session, execute once:

	{0} completion fish > ~/.config/fish/completions/{0}.fish

You will need to start a new shell for this setup to take effect.
)"},
    {"powershell", PowerShellCompletionScript, true,
     R"(Generate the autocompletion script for powershell.

To load completions in your current shell session:

	{0} completion powershell | Out-String | Invoke-Expression

To load completions for every new session, add the output of the above command
to your powershell profile.
)"},
}};

std::unique_ptr<Command> ShellCmd(const Shell& shell, const std::string& program) {
    auto c = std::make_unique<Command>(std::string(shell.name));
    c->short_help = fmt::format("Generate the autocompletion script for {}", shell.name);
    c->long_help = fmt::format(fmt::runtime(shell.long_help), program);
    c->args = NoArgs();
    c->disable_flags_in_use_line = !shell.flags_in_use_line;
    auto no_desc = std::make_shared<bool>(false);
    c->Flags().Bool(no_desc.get(), "no-descriptions", false, "disable completion descriptions");
    c->run = [no_desc, script = shell.script](Command& cmd, const Args&) {
        return cmd.Out().Write(script(cmd.Root().Name(), !*no_desc));
    };
    return c;
}

}  // namespace

std::string DirectiveName(int directive) {
    static constexpr std::array<std::pair<int, std::string_view>, 6> kNames = {{
        {kShellCompError, "ShellCompDirectiveError"},
        {kShellCompNoSpace, "ShellCompDirectiveNoSpace"},
        {kShellCompNoFileComp, "ShellCompDirectiveNoFileComp"},
        {kShellCompFilterFileExt, "ShellCompDirectiveFilterFileExt"},
        {kShellCompFilterDirs, "ShellCompDirectiveFilterDirs"},
        {kShellCompKeepOrder, "ShellCompDirectiveKeepOrder"},
    }};
    if (directive < 0 || directive >= 2 * kShellCompKeepOrder) {
        return fmt::format("ERROR unexpected ShellCompDirective value: {}", directive);
    }
    if (directive == kShellCompDefault) return "ShellCompDirectiveDefault";
    std::string out;
    for (const auto& [bit, name] : kNames) {
        if ((directive & bit) == 0) continue;
        if (!out.empty()) out += ", ";
        out += name;
    }
    return out;
}

CompletionFunc FixedCompletions(std::vector<std::string> candidates, int directive) {
    return
        [candidates = std::move(candidates), directive](Command&, const Args&, std::string_view) {
            return Completion{candidates, directive};
        };
}

CompletionFunc NoFileCompletions() {
    return FixedCompletions({}, kShellCompNoFileComp);
}

void Completer::RegisterFlag(const Flag& flag, CompletionFunc fn) {
    flags_[&flag] = std::move(fn);
}

void Completer::RegisterArgs(const Command& cmd, CompletionFunc fn) {
    args_[&cmd] = std::move(fn);
}

const CompletionFunc* Completer::ForFlag(const Flag* flag) const {
    auto it = flags_.find(flag);
    return it == flags_.end() ? nullptr : &it->second;
}

const CompletionFunc* Completer::ForArgs(const Command* cmd) const {
    auto it = args_.find(cmd);
    return it == args_.end() ? nullptr : &it->second;
}

Completer::Outcome Completer::Complete(Command& root, Args words) const {
    if (words.empty()) words.emplace_back();
    const std::string last = words.back();
    words.pop_back();

    Command::FindResult found = root.Find(words);
    if (found.err) {
        return {{},
                base::Error::New("unable to find a command for arguments: " + SliceText(words))};
    }
    Command& cmd = *found.cmd;
    // Normally added when the command runs; completion needs them as candidates.
    if (!cmd.disable_flag_parsing) {
        cmd.InitDefaultHelpFlag();
        cmd.InitDefaultVersionFlag();
    }

    FlagValueCheck fv = CheckFlagValue(cmd, found.rest, last);
    if (base::Error err = cmd.ParseFlags(fv.args)) {
        return {{},
                base::Error::New(fmt::format("Error while parsing flags from args {}: {}",
                                             SliceText(fv.args), err.Text()))};
    }
    // After "--" every word is an argument: no flag names, no flag values.
    const bool flags_open = cmd.disable_flag_parsing || cmd.ArgsLenAtDash() < 0;
    if (fv.unknown && flags_open) return {{}, fv.unknown};
    Flag* value_flag = flags_open ? fv.flag : nullptr;

    for (const char* name : {"help", "version"}) {
        const Flag* f = cmd.Flags().Lookup(name);
        if (f != nullptr && f->changed) return {{{}, kShellCompNoFileComp}, {}};
    }

    const Args args = cmd.disable_flag_parsing ? fv.args : cmd.ParsedArgs();
    const std::string& to_complete = fv.to_complete;
    Completion c;
    if (fv.flag == nullptr && StartsWith(to_complete, "-") &&
        to_complete.find('=') == std::string::npos && flags_open) {
        AddFlagNames(cmd.InheritedFlags(), to_complete, c);
        AddFlagNames(cmd.LocalFlags(), to_complete, c);
        c.directive = kShellCompNoFileComp;
        // A command that parses its own flags may still complete more itself.
        if (!cmd.disable_flag_parsing) return {std::move(c), {}};
    } else if (fv.flag == nullptr) {
        // Subcommands only where nothing but persistent flags came before.
        const auto own = cmd.Flags().All();
        const bool local_given =
            std::any_of(own.begin(), own.end(), [](const Flag* f) { return f->changed; });
        if (args.empty() && !local_given) AddSubcommands(cmd, to_complete, c);
    }

    const CompletionFunc* fn = nullptr;
    CompletionFunc help_fn;
    if (value_flag != nullptr) {
        fn = ForFlag(value_flag);
    } else if (&cmd == root.HelpCommand()) {
        help_fn = CompleteHelpTopic;
        fn = &help_fn;
    } else {
        fn = ForArgs(&cmd);
    }
    if (fn != nullptr) {
        Completion more = (*fn)(cmd, args, to_complete);
        c.candidates.insert(c.candidates.end(), more.candidates.begin(), more.candidates.end());
        c.directive = more.directive;
    }
    return {std::move(c), {}};
}

Completer& AddCompletionCommands(Command& root) {
    auto completer = std::make_shared<Completer>();
    const std::string program = root.Name();

    auto completion = std::make_unique<Command>("completion");
    completion->short_help = "Generate the autocompletion script for the specified shell";
    completion->long_help = fmt::format(
        "Generate the autocompletion script for {} for the specified shell.\n"
        "See each sub-command's help for details on how to use the generated script.\n",
        program);
    completion->args = NoArgs();
    completer->RegisterArgs(*completion, NoFileCompletions());
    for (const Shell& shell : kShells) {
        Command& sub = completion->AddCommand(ShellCmd(shell, program));
        completer->RegisterArgs(sub, NoFileCompletions());
    }
    root.AddCommand(std::move(completion));

    root.AddCommand(RequestCmd(completer, true));
    root.AddCommand(RequestCmd(completer, false));
    return *completer;
}

std::string BashCompletionScript(std::string_view program, bool descriptions) {
    return Fill(kBashTemplate, program, descriptions);
}

std::string ZshCompletionScript(std::string_view program, bool descriptions) {
    return Fill(kZshTemplate, program, descriptions);
}

std::string FishCompletionScript(std::string_view program, bool descriptions) {
    return Fill(kFishTemplate, program, descriptions);
}

std::string PowerShellCompletionScript(std::string_view program, bool descriptions) {
    return Fill(kPowerShellTemplate, program, descriptions);
}

}  // namespace cli

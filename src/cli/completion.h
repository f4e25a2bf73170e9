#pragma once
// Shell completion for a command tree: the `completion` command that prints a script for
// bash, zsh, fish or PowerShell, and the hidden requests those scripts send back to the
// program.
//
// The scripts know nothing about the tree. On every <TAB> they run
//
//     <program> __complete <words typed so far> <word being completed>
//
// (`__completeNoDesc` for scripts generated with --no-descriptions), which prints one
// candidate per line, "name<TAB>description" or "name", and then ":<directive>", a
// combination of ShellCompDirective bits telling the shell what to do with them. The
// exit code is always 0; diagnostics go to standard error, which the scripts discard.
//
//     cli::Completer& comp = cli::AddCompletionCommands(*root);   // after the other commands
//     comp.RegisterFlag(*root->PersistentFlags().Lookup("output"),
//                       cli::FixedCompletions({"json", "table"}, cli::kShellCompNoFileComp));

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cli/command.h"

namespace cli {

// Bits of the directive line. 0 lets the shell fall back to file names. The scripts act
// on Error, NoSpace, NoFileComp and KeepOrder (bash, zsh, PowerShell); the two filters
// are kept for the numbering and treated as 0.
enum ShellCompDirective : int {
    kShellCompDefault = 0,
    kShellCompError = 1,       // nothing to offer, not even file names
    kShellCompNoSpace = 2,     // no space after the completed word
    kShellCompNoFileComp = 4,  // no file names when no candidate matches
    kShellCompFilterFileExt = 8,
    kShellCompFilterDirs = 16,
    kShellCompKeepOrder = 32,  // show the candidates in the given order
};

// "ShellCompDirectiveNoFileComp", names of several bits joined by ", ",
// "ShellCompDirectiveDefault" for 0.
std::string DirectiveName(int directive);

struct Completion {
    std::vector<std::string> candidates;  // "name" or "name\tdescription"
    int directive = kShellCompDefault;
};

// Completes the word `to_complete` given the command reached and its positional
// arguments so far.
using CompletionFunc =
    std::function<Completion(Command& cmd, const Args& args, std::string_view to_complete)>;

// Always the same candidates, left to the shell to match against the word.
CompletionFunc FixedCompletions(std::vector<std::string> candidates, int directive);
// No candidates and no file names.
CompletionFunc NoFileCompletions();

// Which candidates a partial command line gets. Holds the functions that complete flag
// values and positional arguments; without one, those get no candidates and directive 0.
class Completer {
  public:
    void RegisterFlag(const Flag& flag, CompletionFunc fn);
    void RegisterArgs(const Command& cmd, CompletionFunc fn);

    struct Outcome {
        Completion completion;
        base::Error err;  // why nothing could be completed (for standard error only)
    };
    // words: the words after the program name, the last one being completed (an empty
    // list completes an empty word). Parses flags of the command reached, so it must run
    // on a tree that executes nothing else.
    Outcome Complete(Command& root, Args words) const;

  private:
    const CompletionFunc* ForFlag(const Flag* flag) const;
    const CompletionFunc* ForArgs(const Command* cmd) const;

    std::map<const Flag*, CompletionFunc> flags_;
    std::map<const Command*, CompletionFunc> args_;
};

// Adds to root, in this order: `completion` with `bash`, `zsh`, `fish` and `powershell`,
// then the hidden `__complete` and `__completeNoDesc`. The hidden ones carry their own
// no-op persistent pre-run hook, so the root's hook (configuration, network) never runs
// for them. The returned Completer lives as long as root.
Completer& AddCompletionCommands(Command& root);

// The scripts for the program named `program` (the root's name); with descriptions they
// ask `__complete`, without `__completeNoDesc`.
std::string BashCompletionScript(std::string_view program, bool descriptions);
std::string ZshCompletionScript(std::string_view program, bool descriptions);
std::string FishCompletionScript(std::string_view program, bool descriptions);
std::string PowerShellCompletionScript(std::string_view program, bool descriptions);

}  // namespace cli

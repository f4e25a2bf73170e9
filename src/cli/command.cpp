/*
 * Runs a tree of command-line commands: finds the command the words name, parses its flags, checks
 * its arguments, runs it and writes help. Execute starts at the root, stores the context and
 * streams there, adds the help command, calls Find and passes the remaining words to ExecuteFound
 * on the result. Find merely judges which words are flags; ParseFlags sets them later, when the
 * command and so its flags are known. A request for help travels back as the ErrHelp error, which
 * Execute turns into a help screen. Parents own their children, and the parent links lead to
 * inherited flags, context and streams.
 */
#include "cli/command.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "base/scope_exit.h"
#include "base/utf8.h"
#include "cli/strconv.h"

namespace cli {
namespace {

// Lower bounds for the name columns in the help text, so that short names still line up at a
// common width.
constexpr int kMinNamePadding = 11;
constexpr int kMinCommandPathPadding = 11;

bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

bool Contains(std::string_view s, char c) {
    return s.find(c) != std::string_view::npos;
}

// Pads by code points rather than bytes, so a name with multi-byte letters still gets enough
// spaces. Text already at or beyond the width is returned uncut.
std::string RightPad(const std::string& s, int width) {
    int n = static_cast<int>(base::RuneCount(s));
    return n >= width ? s : s + std::string(static_cast<size_t>(width - n), ' ');
}

// Levenshtein distance over bytes, as the suggestion code of the framework computes it.
int EditDistance(const std::string& s, const std::string& t) {
    // d[i][j] is the distance between the first i bytes of s and the first j bytes of t. The extra
    // row and column stand for empty prefixes: reaching one from i bytes takes i deletions.
    // "stauts" against "status" gives 2, as swapped letters count as two replacements.
    std::vector<std::vector<int>> d(s.size() + 1, std::vector<int>(t.size() + 1));
    for (size_t i = 0; i <= s.size(); ++i) d[i][0] = static_cast<int>(i);
    for (size_t j = 0; j <= t.size(); ++j) d[0][j] = static_cast<int>(j);
    for (size_t j = 1; j <= t.size(); ++j) {
        for (size_t i = 1; i <= s.size(); ++i) {
            if (s[i - 1] == t[j - 1]) {
                d[i][j] = d[i - 1][j - 1];
            } else {
                d[i][j] = std::min({d[i - 1][j], d[i][j - 1], d[i - 1][j - 1]}) + 1;
            }
        }
    }
    return d[s.size()][t.size()];
}

// Sorts its own copy of the pointer list, so the order of the caller's list is untouched and the
// flags themselves do not move.
std::vector<Flag*> SortedByName(std::vector<Flag*> flags) {
    std::sort(flags.begin(), flags.end(),
              [](const Flag* a, const Flag* b) { return a->name < b->name; });
    return flags;
}

bool AnyVisible(const std::vector<Flag*>& flags) {
    return std::any_of(flags.begin(), flags.end(), [](const Flag* f) { return !f->hidden; });
}

// The text starts with a blank line because it is appended straight to an error message; with no
// suggestions it is empty and the message stays on one line.
std::string SuggestionsText(const Command& cmd, std::string_view word) {
    std::string out;
    auto names = cmd.SuggestionsFor(word);
    if (names.empty()) return out;
    out = "\n\nDid you mean this?\n";
    for (const auto& n : names) out += "\t" + n + "\n";
    return out;
}

// The rule of commands without an explicit one: anything goes, except that a root with
// subcommands takes its first word as a command name.
base::Error LegacyArgs(const Command& cmd, const Args& args) {
    if (!cmd.HasSubCommands()) return {};
    // Below the root, unknown words are accepted as arguments. Find passes words already stripped
    // of flags, so args[0] is the word that failed to match a subcommand.
    if (cmd.Parent() == nullptr && !args.empty()) {
        return base::Error::New(fmt::format("unknown command {} for {}{}", base::Quote(args[0]),
                                            base::Quote(cmd.CommandPath()),
                                            SuggestionsText(cmd, args[0])));
    }
    return {};
}

// Stands in when no run has attached streams: output is dropped and reported as written, so
// callers need no null check.
class DiscardStream final : public sys::OutStream {
  public:
    base::Error Write(std::string_view) override { return {}; }
    bool IsTerminal() const override { return false; }
};

DiscardStream& Discard() {
    static DiscardStream d;
    return d;
}

}  // namespace

// An empty name leaves out the leading word and its space: "version 1.2" instead of "app version
// 1.2".
std::string VersionLine(std::string_view name, std::string_view version) {
    std::string line = name.empty() ? "" : std::string(name) + " ";
    return line + "version " + std::string(version) + "\n";
}

// Stray words are reported as an unknown command, in the same wording as LegacyArgs but without
// suggestions.
ArgsRule NoArgs() {
    return [](const Command& cmd, const Args& args) -> base::Error {
        if (!args.empty()) {
            return base::Error::New(fmt::format("unknown command {} for {}", base::Quote(args[0]),
                                                base::Quote(cmd.CommandPath())));
        }
        return {};
    };
}

// Not the same as leaving the rule unset: with a rule present, Find skips LegacyArgs, so a root
// with subcommands then accepts a first word that names none of them.
ArgsRule ArbitraryArgs() {
    return [](const Command&, const Args&) { return base::Error(); };
}

// The returned rule holds its own copy of n, so it stays valid after this call returns.
ArgsRule ExactArgs(int n) {
    return [n](const Command&, const Args& args) -> base::Error {
        if (static_cast<int>(args.size()) != n) {
            return base::Error::New(fmt::format("accepts {} arg(s), received {}", n, args.size()));
        }
        return {};
    };
}

ArgsRule MinimumNArgs(int n) {
    return [n](const Command&, const Args& args) -> base::Error {
        if (static_cast<int>(args.size()) < n) {
            return base::Error::New(
                fmt::format("requires at least {} arg(s), only received {}", n, args.size()));
        }
        return {};
    };
}

ArgsRule MaximumNArgs(int n) {
    return [n](const Command&, const Args& args) -> base::Error {
        if (static_cast<int>(args.size()) > n) {
            return base::Error::New(
                fmt::format("accepts at most {} arg(s), received {}", n, args.size()));
        }
        return {};
    };
}

// Both bounds are inclusive: RangeArgs(1, 3) accepts one, two or three arguments.
ArgsRule RangeArgs(int lo, int hi) {
    return [lo, hi](const Command&, const Args& args) -> base::Error {
        int got = static_cast<int>(args.size());
        if (got < lo || got > hi) {
            return base::Error::New(
                fmt::format("accepts between {} and {} arg(s), received {}", lo, hi, got));
        }
        return {};
    };
}

// A signal rather than a failure. ParseLong, ParseShort and ExecuteFound return it, and Execute
// recognises it with base::Is and prints help instead of passing it on.
const base::Error& ErrHelp() {
    static const base::Error e = base::Error::New("pflag: help requested");
    return e;
}

Command::Command(std::string use_) : use(std::move(use_)) {}

// ---- tree ----

Command& Command::AddCommand(std::unique_ptr<Command> cmd) {
    // cmd must not be null. The child is held by pointer, so the returned reference stays valid
    // when children_ grows or is reordered; it ends when the child is destroyed.
    cmd->parent_ = this;
    children_.push_back(std::move(cmd));
    return *children_.back();
}

// Looks at direct children only and hands ownership back to the caller; a command that is not
// among them gives null and changes nothing.
std::unique_ptr<Command> Command::RemoveCommand(Command* cmd) {
    for (auto it = children_.begin(); it != children_.end(); ++it) {
        if (it->get() == cmd) {
            // Ownership must leave the vector before the erase, which would otherwise destroy the
            // command.
            std::unique_ptr<Command> out = std::move(*it);
            children_.erase(it);
            out->parent_ = nullptr;
            // Without this, help_cmd_ would keep pointing at a command this object no longer owns.
            if (help_cmd_ == cmd) help_cmd_ = nullptr;
            return out;
        }
    }
    return nullptr;
}

// The pointers are borrowed from children_ and come in the order the commands were added.
std::vector<Command*> Command::Commands() const {
    std::vector<Command*> out;
    out.reserve(children_.size());
    for (const auto& c : children_) out.push_back(c.get());
    return out;
}

Command& Command::Root() {
    Command* c = this;
    while (c->parent_ != nullptr) c = c->parent_;
    return *c;
}

const Command& Command::Root() const {
    const Command* c = this;
    while (c->parent_ != nullptr) c = c->parent_;
    return *c;
}

std::string Command::Name() const {
    // Without a space, find gives npos and the whole text is the name; "help [command]" gives
    // "help".
    return use.substr(0, use.find(' '));
}

// Builds the path from the root down by recursion, such as "app web list" for list under web under
// app.
std::string Command::CommandPath() const {
    if (parent_ != nullptr) return parent_->CommandPath() + " " + Name();
    return Name();
}

std::string Command::UseLine() const {
    std::string line = parent_ != nullptr ? parent_->CommandPath() + " " + use : use;
    if (disable_flags_in_use_line) return line;
    // Hidden flags do not count, so a command whose flags are all hidden shows no "[flags]". A use
    // text that already places "[flags]" itself does not get a second one.
    bool has_flags = AnyVisible(LocalFlags()) || AnyVisible(InheritedFlags());
    if (has_flags && line.find("[flags]") == std::string::npos) line += " [flags]";
    return line;
}

std::string Command::NameAndAliases() const {
    std::string out = Name();
    for (const auto& a : aliases) out += ", " + a;
    return out;
}

bool Command::HasAlias(std::string_view name) const {
    return std::find(aliases.begin(), aliases.end(), name) != aliases.end();
}

bool Command::HasAvailableSubCommands() const {
    return std::any_of(children_.begin(), children_.end(),
                       [](const auto& c) { return c->IsAvailableCommand(); });
}

// Together with HasAvailableSubCommands this walks down the tree: a command that cannot run itself
// is available if some descendant can.
bool Command::IsAvailableCommand() const {
    if (hidden) return false;
    // The generated help command does not count, or it alone would make its parent appear to have
    // available subcommands. UsageText lists it by name instead.
    if (parent_ != nullptr && parent_->help_cmd_ == this) return false;
    return Runnable() || HasAvailableSubCommands();
}

// For a command without children all_of is true, so a visible leaf that cannot run is a help
// topic. One runnable or hidden descendant is enough to rule its ancestors out.
bool Command::IsAdditionalHelpTopicCommand() const {
    if (Runnable() || hidden) return false;
    return std::all_of(children_.begin(), children_.end(),
                       [](const auto& c) { return c->IsAdditionalHelpTopicCommand(); });
}

int Command::NamePadding() const {
    if (parent_ == nullptr) return kMinNamePadding;
    int longest = 0;
    // Hidden siblings widen the column too, since all children of the parent are measured.
    for (const auto& c : parent_->children_) {
        longest = std::max(longest, static_cast<int>(c->Name().size()));
    }
    return std::max(longest, kMinNamePadding);
}

int Command::CommandPathPadding() const {
    if (parent_ == nullptr) return kMinCommandPathPadding;
    int longest = 0;
    for (const auto& c : parent_->children_) {
        longest = std::max(longest, static_cast<int>(c->CommandPath().size()));
    }
    return std::max(longest, kMinCommandPathPadding);
}

// ---- flags ----

Flag* Command::LookupFlag(std::string_view name) const {
    if (Flag* f = flags_.Lookup(name)) return f;
    if (Flag* f = pflags_.Lookup(name)) return f;
    // The nearest definition wins: own flags, own persistent flags, then ancestors upwards. Of an
    // ancestor just the persistent flags are visible here, so its plain flags remain unknown to
    // subcommands.
    for (const Command* p = parent_; p != nullptr; p = p->parent_) {
        if (Flag* f = p->pflags_.Lookup(name)) return f;
    }
    return nullptr;
}

// Follows the same order as LookupFlag, so a short and a long name resolve by the same scoping.
Flag* Command::LookupShorthand(char shorthand) const {
    if (Flag* f = flags_.ShorthandLookup(shorthand)) return f;
    if (Flag* f = pflags_.ShorthandLookup(shorthand)) return f;
    for (const Command* p = parent_; p != nullptr; p = p->parent_) {
        if (Flag* f = p->pflags_.ShorthandLookup(shorthand)) return f;
    }
    return nullptr;
}

bool Command::Changed(std::string_view name) const {
    const Flag* f = LookupFlag(name);
    // A name that resolves to no flag counts as unchanged.
    return f != nullptr && f->changed;
}

std::vector<Flag*> Command::LocalFlags() const {
    std::vector<Flag*> out = flags_.All();
    for (Flag* f : pflags_.All()) {
        // A plain flag hides a persistent one of the same name, matching the order in LookupFlag.
        if (flags_.Lookup(f->name) == nullptr) out.push_back(f);
    }
    return SortedByName(std::move(out));
}

std::vector<Flag*> Command::InheritedFlags() const {
    std::vector<Flag*> out;
    auto seen = [&](const std::string& name) {
        return std::any_of(out.begin(), out.end(), [&](Flag* f) { return f->name == name; });
    };
    for (const Command* p = parent_; p != nullptr; p = p->parent_) {
        for (Flag* f : p->pflags_.All()) {
            // Going upwards, the first ancestor to define a name wins, and names this command
            // defines itself are left out. The list thus agrees with what LookupFlag would find.
            if (!seen(f->name) && flags_.Lookup(f->name) == nullptr &&
                pflags_.Lookup(f->name) == nullptr) {
                out.push_back(f);
            }
        }
    }
    return SortedByName(std::move(out));
}

void Command::InitDefaultHelpFlag() {
    // Makes repeated calls harmless and lets an application define its own help flag, here or as a
    // persistent flag of an ancestor.
    if (LookupFlag("help") != nullptr) return;
    std::string usage = "help for " + (Name().empty() ? std::string("this command") : Name());
    // The short form is dropped when 'h' already has a meaning, so the existing flag keeps it and
    // "--help" still works.
    std::string shorthand = LookupShorthand('h') == nullptr ? "h" : "";
    flags_.BoolP(&help_value_, "help", shorthand, false, usage);
}

void Command::InitDefaultVersionFlag() {
    // A command without version text gets no version flag, and an existing flag of that name is
    // kept.
    if (version.empty() || LookupFlag("version") != nullptr) return;
    std::string usage = "version for " + (Name().empty() ? std::string("this command") : Name());
    std::string shorthand = LookupShorthand('v') == nullptr ? "v" : "";
    flags_.BoolP(&version_value_, "version", shorthand, false, usage);
}

// Execute calls this on each run, so it either creates the help command or moves the one it has.
void Command::InitDefaultHelpCmd() {
    if (!HasSubCommands()) return;
    std::unique_ptr<Command> help;
    if (help_cmd_ == nullptr) {
        help = std::make_unique<Command>("help [command]");
        help->short_help = "Help about any command";
        help->long_help = "Help provides help for any command in the application.\nSimply type " +
                          Name() + " help [path to command] for full details.";
        help->run = [](Command& self, const Args& topic) -> base::Error {
            Command& root = self.Root();
            // The topic is looked up from the root, wherever the help command sits. With no topic,
            // Find returns the root itself and its help is shown.
            FindResult found = root.Find(topic);
            bool topic_known = !found.err;
            // The annotation on any ancestor hides the whole branch beneath it as a help topic.
            for (const Command* c = found.cmd; topic_known && c != nullptr; c = c->Parent()) {
                topic_known = !c->annotations.contains(std::string(kNoHelpTopic));
            }
            if (!topic_known) {
                // Shown on standard error, and still a success.
                (void)self.Err().Write("Unknown help topic " + BackquoteList(topic) + "\n");
                (void)self.Err().Write(root.UsageText());
                return {};
            }
            // These flags are normally added by ExecuteFound, which did not run for this command;
            // without the two calls its help screen could lack "--help" and "--version".
            found.cmd->InitDefaultHelpFlag();
            found.cmd->InitDefaultVersionFlag();
            return found.cmd->PrintHelp();
        };
    } else {
        // Moved to the end, behind commands added since the last run.
        help = RemoveCommand(help_cmd_);
    }
    // RemoveCommand has just cleared help_cmd_, so it must be set again in both cases.
    help_cmd_ = &AddCommand(std::move(help));
}

// ---- parsing ----

Command* Command::FindNext(std::string_view word) const {
    // The first match in the order of adding wins, whether by name or by alias. The comparison is
    // exact, including case.
    for (const auto& c : children_) {
        if (c->Name() == word || c->HasAlias(word)) return c.get();
    }
    return nullptr;
}

// Whether a word looks like a flag that takes the next word as its value, judged without
// parsing: "--name" or "-x" without "=" and not a known switch. Unknown flags count.
bool Command::TakesNextWord(const std::string& s) const {
    // Callers test for "--" beforehand; here it would be looked up as a flag with an empty name.
    if (Contains(s, '=')) return false;
    if (StartsWith(s, "--")) {
        Flag* f = LookupFlag(std::string_view(s).substr(2));
        if (f == nullptr || f->no_opt_def_val.empty()) return true;
    }
    // Two characters exactly: a group such as "-xv" or a joined value such as "-n5" is taken as
    // complete in itself.
    if (StartsWith(s, "-") && s.size() == 2) {
        Flag* f = LookupShorthand(s[1]);
        return f == nullptr || f->no_opt_def_val.empty();
    }
    return false;
}

// The words that are neither flags nor flag values. A flag that takes a value directly
// before the last word ends the search (so "--token x" alone finds no command).
Args Command::StripFlags(const Args& words) const {
    Args commands;
    size_t i = 0;
    while (i < words.size()) {
        const std::string& s = words[i++];
        if (s == "--") break;
        if (TakesNextWord(s)) {
            // i already points past the flag. For "--token x web" two words remain, so x is
            // skipped and web is kept; for "--token x" one remains and the search ends.
            if (words.size() - i <= 1) break;
            ++i;
            continue;
        }
        // Empty words and a lone "-" cannot name a command and are left out.
        if (!s.empty() && s[0] != '-') commands.push_back(s);
    }
    return commands;
}

// The words without the first x that is not a flag value.
Args Command::ArgsMinusFirstX(const Args& words, std::string_view x) const {
    for (size_t pos = 0; pos < words.size(); ++pos) {
        const std::string& s = words[pos];
        if (s == "--") break;
        if (TakesNextWord(s)) {
            // Steps over the flag's value, and the loop's own increment over the flag. With x =
            // "web", "--name web web" loses its second "web" and keeps the value.
            ++pos;
            continue;
        }
        if (!StartsWith(s, "-") && s == x) {
            Args out(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(pos));
            out.insert(out.end(), words.begin() + static_cast<std::ptrdiff_t>(pos) + 1,
                       words.end());
            return out;
        }
    }
    return words;
}

// Descends one level per round and removes just the matched name, so flags written before a
// subcommand stay in rest for it to parse. "--token x web list" ends at list with "--token x"
// left. Each level judges flags by its own lookup, where an unknown "--token" also takes the next
// word.
Command::FindResult Command::Find(const Args& words) {
    Command* cmd = this;
    Args rest = words;
    while (true) {
        Args names = cmd->StripFlags(rest);
        if (names.empty()) break;
        Command* next = cmd->FindNext(names[0]);
        if (next == nullptr) break;
        rest = cmd->ArgsMinusFirstX(rest, names[0]);
        cmd = next;
    }
    FindResult out{cmd, rest, {}};
    // Commands with an explicit rule are checked later, by ValidateArgs after their flags are
    // parsed.
    if (!cmd->args) out.err = LegacyArgs(*cmd, cmd->StripFlags(rest));
    return out;
}

base::Error Command::ParseFlags(const Args& words) {
    if (disable_flag_parsing) return {};
    // Drops positional words left from an earlier run; -1 then means that no "--" has been seen.
    parsed_args_.clear();
    args_len_at_dash_ = -1;
    size_t i = 0;
    while (i < words.size()) {
        const std::string& s = words[i++];
        // A lone "-" is an ordinary argument, as is an empty word.
        if (s.size() < 2 || s[0] != '-') {
            parsed_args_.push_back(s);
            continue;
        }
        base::Error err;
        if (s[1] == '-') {
            if (s.size() == 2) {  // "--" ends the flags
                // Records how many arguments came before the "--": for "a -- b -c" it is 1 and
                // parsed_args_ becomes a, b, -c.
                args_len_at_dash_ = static_cast<int>(parsed_args_.size());
                parsed_args_.insert(parsed_args_.end(),
                                    words.begin() + static_cast<std::ptrdiff_t>(i), words.end());
                break;
            }
            err = ParseLong(s, words, i);
        } else {
            err = ParseShort(s, words, i);
        }
        // Stops at the first bad flag; flags set before it keep their new values.
        if (err) return err;
    }
    return {};
}

namespace {

base::Error SetFlag(Flag& f, std::string_view value) {
    base::Error cause = f.Set(value);
    if (!cause) return {};
    // Adds the flag's name to the message while keeping the original error as the wrapped cause.
    return base::Error::Wrapped(
        fmt::format("invalid argument {} for {} flag: {}", base::Quote(value),
                    base::Quote(f.DisplayName()), cause.Text()),
        cause);
}

}  // namespace

// next is the index of the word after this one and is advanced when that word is used as the
// value, so ParseFlags does not read it again.
base::Error Command::ParseLong(const std::string& word, const Args& words, size_t& next) {
    std::string_view name = std::string_view(word).substr(2);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
        return base::Error::New("bad flag syntax: " + word);
    }
    // Optional, so that "--name=" sets an empty value while "--name" goes on to look for one.
    std::optional<std::string_view> inline_value;
    if (size_t eq = name.find('='); eq != std::string_view::npos) {
        inline_value = name.substr(eq + 1);
        name = name.substr(0, eq);
    }
    Flag* f = LookupFlag(name);
    if (f == nullptr) {
        if (name == "help") return ErrHelp();
        return base::Error::New("unknown flag: --" + std::string(name));
    }
    std::string value;
    if (inline_value) {
        value = *inline_value;
    } else if (!f->no_opt_def_val.empty()) {
        // A flag with a default for this form never takes the next word: "--verbose false" leaves
        // "false" as an argument, and "--verbose=false" is needed.
        value = f->no_opt_def_val;
    } else if (next < words.size()) {
        value = words[next++];  // even when it starts with "-"
    } else {
        return base::Error::New("flag needs an argument: " + word);
    }
    return SetFlag(*f, value);
}

base::Error Command::ParseShort(const std::string& word, const Args& words, size_t& next) {
    std::string_view shorthands = std::string_view(word).substr(1);
    // Each round handles one letter. With v a switch and n taking a value, "-vn5" sets v,
    // continues with "n5" and gives n the value 5.
    while (!shorthands.empty()) {
        // The Go test runner's own flags pass through unparsed.
        if (StartsWith(shorthands, "test.")) return {};
        const char c = shorthands[0];
        Flag* f = LookupShorthand(c);
        if (f == nullptr) {
            if (c == 'h') return ErrHelp();
            return base::Error::New(fmt::format("unknown shorthand flag: {} in -{}",
                                                QuoteRune(static_cast<unsigned char>(c)),
                                                shorthands));
        }
        std::string value;
        std::string_view rest = shorthands.substr(1);
        // Needs at least one character after the "=": "-n=5" gives 5, but "-n=" falls through and,
        // for a flag that needs a value, gives "=".
        if (shorthands.size() > 2 && shorthands[1] == '=') {
            value = shorthands.substr(2);  // -f=value
            rest = {};
        } else if (!f->no_opt_def_val.empty()) {
            value = f->no_opt_def_val;  // a switch; more may follow in the group
        } else if (shorthands.size() > 1) {
            value = shorthands.substr(1);  // -fvalue
            rest = {};
        } else if (next < words.size()) {
            value = words[next++];
        } else {
            return base::Error::New(fmt::format("flag needs an argument: {} in -{}",
                                                QuoteRune(static_cast<unsigned char>(c)),
                                                shorthands));
        }
        if (base::Error err = SetFlag(*f, value)) return err;
        shorthands = rest;
    }
    return {};
}

// Without a rule there is nothing left to check, as Find has already applied LegacyArgs.
base::Error Command::ValidateArgs(const Args& positional) const {
    if (!args) return {};
    return args(*this, positional);
}

std::vector<std::string> Command::SuggestionsFor(std::string_view word) const {
    std::vector<std::string> out;
    const std::string lower_word = base::ToLower(word);
    for (const auto& c : children_) {
        if (!c->IsAvailableCommand()) continue;
        const std::string lower_name = base::ToLower(c->Name());
        // Accepts up to two edits or an unfinished name: "st" suggests "status" by its prefix,
        // though their distance is 4. Both sides are lower-cased, while the name is reported as
        // written.
        if (EditDistance(lower_word, lower_name) <= 2 || StartsWith(lower_name, lower_word)) {
            out.push_back(c->Name());
        }
    }
    return out;
}

// ---- help ----

std::string Command::HelpText() const {
    std::string out;
    const std::string& text = long_help.empty() ? short_help : long_help;
    // Trimming first gives one blank line before the usage text however the description ends.
    if (!text.empty()) out = std::string(base::TrimRightSpace(text)) + "\n\n";
    if (Runnable() || HasSubCommands()) out += UsageText();
    return out;
}

// Optional sections bring their own leading blank line and end without a newline, so a missing
// section leaves no gap; the single closing newline is added at the end.
std::string Command::UsageText() const {
    std::string out = "Usage:";
    const bool has_subcommands = HasAvailableSubCommands();
    if (Runnable()) out += "\n  " + UseLine();
    if (has_subcommands) out += "\n  " + CommandPath() + " [command]";
    if (!aliases.empty()) out += "\n\nAliases:\n  " + NameAndAliases();
    if (!example.empty()) out += "\n\nExamples:\n" + example;

    std::vector<Command*> sorted = Commands();
    std::sort(sorted.begin(), sorted.end(),
              [](const Command* a, const Command* b) { return a->Name() < b->Name(); });
    if (has_subcommands) {
        out += "\n\nAvailable Commands:";
        for (const Command* c : sorted) {
            // The name test brings back the generated help command, which IsAvailableCommand
            // leaves out.
            if (c->IsAvailableCommand() || c->Name() == "help") {
                out += "\n  " + RightPad(c->Name(), c->NamePadding()) + " " + c->short_help;
            }
        }
    }
    if (auto local = LocalFlags(); AnyVisible(local)) {
        out += "\n\nFlags:\n" + std::string(base::TrimRightSpace(FlagUsages(local)));
    }
    if (auto inherited = InheritedFlags(); AnyVisible(inherited)) {
        out += "\n\nGlobal Flags:\n" + std::string(base::TrimRightSpace(FlagUsages(inherited)));
    }
    // Checked before writing, so that the heading does not appear with nothing below it.
    if (std::any_of(sorted.begin(), sorted.end(),
                    [](const Command* c) { return c->IsAdditionalHelpTopicCommand(); })) {
        out += "\n\nAdditional help topics:";
        for (const Command* c : sorted) {
            if (c->IsAdditionalHelpTopicCommand()) {
                out += "\n  " + RightPad(c->CommandPath(), c->CommandPathPadding()) + " " +
                       c->short_help;
            }
        }
    }
    if (has_subcommands) {
        out += "\n\nUse \"" + CommandPath() +
               " [command] --help\" for more information about a command.";
    }
    out += "\n";
    return out;
}

base::Error Command::PrintHelp() {
    // A help screen that cannot be written fails like any other output (the caller
    // prints the error), rather than exiting 0 with nothing shown.
    return Out().Write(HelpText());
}

// ---- running ----

base::Error Command::Execute(const base::Context& ctx, Args words, sys::OutStream& out,
                             sys::OutStream& err) {
    // A run starts at the root even when called on a subcommand, so words must hold the full path
    // below the root.
    if (parent_ != nullptr) return Root().Execute(ctx, std::move(words), out, err);
    ctx_ = ctx;
    out_ = &out;
    err_ = &err;
    // The streams belong to the caller: nothing may write to them after this returns.
    base::ScopeExit detach([this] { out_ = err_ = nullptr; });
    // Has to come before Find, or the word "help" would not match a command.
    InitDefaultHelpCmd();
    FindResult found = Find(words);
    if (found.err) return found.err;
    base::Error result = found.cmd->ExecuteFound(std::move(found.rest));
    // The help shown is that of the command found, not the root's. The streams are still attached
    // here, because detach runs on leaving the function.
    if (base::Is(result, ErrHelp())) return found.cmd->PrintHelp();
    return result;
}

base::Error Command::ExecuteFound(Args words) {
    // Both flags must exist before parsing, or "--version" would be rejected as unknown. A parse
    // error is returned before either flag is looked at.
    InitDefaultHelpFlag();
    InitDefaultVersionFlag();
    if (base::Error err = ParseFlags(words)) return err;

    // Help wins over everything else that was given.
    if (const Flag* f = LookupFlag("help"); f != nullptr && f->ValueText() == "true") {
        return ErrHelp();
    }
    // Without version text a flag named "version" belongs to the application and has no special
    // effect here.
    if (!version.empty()) {
        if (const Flag* f = LookupFlag("version"); f != nullptr && f->ValueText() == "true") {
            return Out().Write(VersionLine(Name(), version));
        }
    }
    // A command that merely groups others shows its help, after its flags have been accepted.
    if (!Runnable()) return ErrHelp();

    // With flag parsing disabled ParseFlags leaves parsed_args_ alone, so the command gets the raw
    // words, including any that start with "-".
    const Args positional = disable_flag_parsing ? words : parsed_args_;
    // Comes before the hook below, so wrong arguments cause no side effects from it.
    if (base::Error err = ValidateArgs(positional)) return err;
    // Runs one hook, that of the nearest command on the way up which has one; hooks further up are
    // skipped. It receives the command being run, not the one that defines it.
    for (Command* p = this; p != nullptr; p = p->parent_) {
        if (p->persistent_pre_run) {
            if (base::Error err = p->persistent_pre_run(*this, positional)) return err;
            break;
        }
    }
    return run(*this, positional);
}

const base::Context& Command::Context() const {
    // The context is stored on the root by Execute, so each command in the tree sees the same one.
    return Root().ctx_;
}

sys::OutStream& Command::Out() const {
    // Null outside a run, since Execute detaches the streams on return; late output then goes to
    // the discarding stream.
    sys::OutStream* s = Root().out_;
    return s != nullptr ? *s : Discard();
}

sys::OutStream& Command::Err() const {
    sys::OutStream* s = Root().err_;
    return s != nullptr ? *s : Discard();
}

}  // namespace cli

/*
 * Ties command-line flags to variables of the program and renders their help. A Flag holds a
 * pointer to its variable, and the type of that pointer decides how text is parsed, printed and
 * named. The typed FlagSet methods store the default in the variable and pass a new Flag to Add,
 * which checks its names and records the default as text; Set later overwrites the variable.
 * FlagHelp turns one flag into a placeholder and a help text, and FlagUsages lays out a list of
 * them in two columns.
 */
#include "cli/flag.h"

#include <cstdio>
#include <cstdlib>

#include "cli/strconv.h"

namespace cli {
namespace {

// Ends the process on a mistake in a flag definition, such as a duplicate name. Bad values passed
// to Set come back as base::Error instead.
[[noreturn]] void Misuse(const std::string& what) {
    std::fprintf(stderr, "cli: %s\n", what.c_str());
    std::abort();
}

// Merges several lambdas into one visitor, so std::visit picks the branch by pointer type. A
// Target alternative without a matching lambda fails to compile.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Spelled out: clang 16 does not deduce an aggregate's template arguments.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// Go's UnquoteUsage: a `name` in back quotes becomes the value placeholder.
std::pair<std::string, std::string> UnquoteUsage(const Flag& f) {
    const std::string& usage = f.usage;
    // "Write to `file` now" gives the placeholder "file" and the text "Write to file now". A
    // single back quote has no partner and stays in the text.
    size_t i = usage.find('`');
    if (i != std::string::npos) {
        size_t j = usage.find('`', i + 1);
        if (j != std::string::npos) {
            std::string name = usage.substr(i + 1, j - i - 1);
            return {name, usage.substr(0, i) + name + usage.substr(j + 1)};
        }
    }
    // Without a quoted name the type name serves, except for bool, whose switches need no value.
    std::string name(f.TypeName());
    if (name == "bool") name.clear();
    return {name, usage};
}

// `from` must not be empty, or `pos` would stop advancing. The search runs over `s` alone, so a
// replacement that itself contains `from`, like the indented line break in FlagUsages, is not
// replaced again.
std::string Replace(std::string_view s, std::string_view from, std::string_view to) {
    std::string out;
    size_t pos = 0;
    while (true) {
        size_t at = s.find(from, pos);
        if (at == std::string_view::npos) break;
        out.append(s.substr(pos, at - pos));
        out.append(to);
        pos = at + from.size();
    }
    out.append(s.substr(pos));
    return out;
}

}  // namespace

Flag::Flag(std::string name_, std::string shorthand_, std::string usage_, Target target)
    : name(std::move(name_)),
      shorthand(std::move(shorthand_)),
      usage(std::move(usage_)),
      target_(target) {
    // A bool flag given without a value counts as "true". Type() reads target_, which the
    // initializer list has set by now.
    if (Type() == FlagType::kBool) no_opt_def_val = "true";
}

FlagType Flag::Type() const {
    return std::visit(Overloaded{
                          [](std::string*) { return FlagType::kString; },
                          [](int64_t*) { return FlagType::kInt; },
                          [](base::Duration*) { return FlagType::kDuration; },
                          [](bool*) { return FlagType::kBool; },
                      },
                      target_);
}

std::string_view Flag::TypeName() const {
    switch (Type()) {
        case FlagType::kString:
            return "string";
        case FlagType::kInt:
            return "int";
        case FlagType::kDuration:
            return "duration";
        case FlagType::kBool:
            return "bool";
    }
    return "";
}

// Parses before storing, so text that is refused leaves the variable and `changed` as they were.
base::Error Flag::Set(std::string_view text) {
    base::Error err = std::visit(Overloaded{
                                     [&](std::string* p) {
                                         *p = std::string(text);
                                         return base::Error();
                                     },
                                     [&](int64_t* p) {
                                         auto v = ParseInt(text);
                                         if (!v) return v.error();
                                         *p = *v;
                                         return base::Error();
                                     },
                                     [&](base::Duration* p) {
                                         auto v = base::ParseDuration(text);
                                         if (!v) return v.error();
                                         *p = *v;
                                         return base::Error();
                                     },
                                     [&](bool* p) {
                                         auto v = ParseBool(text);
                                         if (!v) return v.error();
                                         *p = *v;
                                         return base::Error();
                                     },
                                 },
                                 target_);
    // Marks the flag as given even if the new value equals the default.
    if (!err) changed = true;
    return err;
}

// Reads the variable as it is now, which after a Set may no longer be the default.
std::string Flag::ValueText() const {
    return std::visit(Overloaded{
                          [](std::string* p) { return *p; },
                          [](int64_t* p) { return std::to_string(*p); },
                          [](base::Duration* p) { return base::FormatDuration(*p); },
                          [](bool* p) { return std::string(*p ? "true" : "false"); },
                      },
                      target_);
}

std::string Flag::DisplayName() const {
    if (!shorthand.empty()) return "-" + shorthand + ", --" + name;
    return "--" + name;
}

// Judges the text recorded by Add, not the current value; FlagHelp omits the default when this is
// true.
bool Flag::DefaultIsZero() const {
    switch (Type()) {
        case FlagType::kString:
            return def_value.empty();
        case FlagType::kInt:
            return def_value == "0";
        case FlagType::kDuration:
            return def_value == "0" || def_value == "0s";
        case FlagType::kBool:
            return def_value == "false";
    }
    return false;
}

Flag& FlagSet::Add(std::unique_ptr<Flag> f) {
    if (Lookup(f->name) != nullptr) Misuse("flag redefined: " + f->name);
    if (f->shorthand.size() > 1) {
        Misuse("shorthand is more than one ASCII character: " + base::Quote(f->shorthand));
    }
    if (!f->shorthand.empty() && ShorthandLookup(f->shorthand[0]) != nullptr) {
        Misuse("shorthand " + base::Quote(f->shorthand) + " redefined by flag " + f->name);
    }
    // The default is taken from the variable itself, so the typed methods must write `def` there
    // before calling Add.
    f->def_value = f->ValueText();
    // The vector holds pointers, so a Flag keeps its address when the vector grows. The returned
    // reference and the Completer's map keys depend on that.
    flags_.push_back(std::move(f));
    return *flags_.back();
}

Flag& FlagSet::String(std::string* p, std::string name, std::string def, std::string usage) {
    return StringP(p, std::move(name), "", std::move(def), std::move(usage));
}

// Writes the default into the caller's variable at once. The flag keeps the pointer, so the
// variable must live as long as the flag is used.
Flag& FlagSet::StringP(std::string* p, std::string name, std::string shorthand, std::string def,
                       std::string usage) {
    *p = std::move(def);
    return Add(std::make_unique<Flag>(std::move(name), std::move(shorthand), std::move(usage), p));
}

Flag& FlagSet::Int(int64_t* p, std::string name, int64_t def, std::string usage) {
    return IntP(p, std::move(name), "", def, std::move(usage));
}

Flag& FlagSet::IntP(int64_t* p, std::string name, std::string shorthand, int64_t def,
                    std::string usage) {
    *p = def;
    return Add(std::make_unique<Flag>(std::move(name), std::move(shorthand), std::move(usage), p));
}

Flag& FlagSet::Duration(base::Duration* p, std::string name, base::Duration def,
                        std::string usage) {
    return DurationP(p, std::move(name), "", def, std::move(usage));
}

Flag& FlagSet::DurationP(base::Duration* p, std::string name, std::string shorthand,
                         base::Duration def, std::string usage) {
    *p = def;
    return Add(std::make_unique<Flag>(std::move(name), std::move(shorthand), std::move(usage), p));
}

Flag& FlagSet::Bool(bool* p, std::string name, bool def, std::string usage) {
    return BoolP(p, std::move(name), "", def, std::move(usage));
}

Flag& FlagSet::BoolP(bool* p, std::string name, std::string shorthand, bool def,
                     std::string usage) {
    *p = def;
    return Add(std::make_unique<Flag>(std::move(name), std::move(shorthand), std::move(usage), p));
}

Flag* FlagSet::Lookup(std::string_view name) const {
    for (const auto& f : flags_) {
        if (f->name == name) return f.get();
    }
    return nullptr;
}

Flag* FlagSet::ShorthandLookup(char shorthand) const {
    for (const auto& f : flags_) {
        if (f->shorthand.size() == 1 && f->shorthand[0] == shorthand) return f.get();
    }
    return nullptr;
}

// The pointers are borrowed from the set and come in the order of definition.
std::vector<Flag*> FlagSet::All() const {
    std::vector<Flag*> out;
    out.reserve(flags_.size());
    for (const auto& f : flags_) out.push_back(f.get());
    return out;
}

FlagHelpParts FlagHelp(const Flag& f) {
    auto [varname, usage] = UnquoteUsage(f);
    FlagHelpParts h{varname, usage};
    // A value implied by the bare flag is shown in brackets: a string flag with "auto" reads
    // `string[="auto"]`. For a bool, "true" is the ordinary case and adds nothing.
    if (!f.no_opt_def_val.empty()) {
        switch (f.Type()) {
            case FlagType::kString:
                h.value += "[=\"" + f.no_opt_def_val + "\"]";
                break;
            case FlagType::kBool:
                if (f.no_opt_def_val != "true") h.value += "[=" + f.no_opt_def_val + "]";
                break;
            default:
                h.value += "[=" + f.no_opt_def_val + "]";
        }
    }
    if (!f.DefaultIsZero()) {
        if (f.Type() == FlagType::kString) {
            h.text += " (default " + base::Quote(f.def_value) + ")";
        } else {
            h.text += " (default " + f.def_value + ")";
        }
    }
    return h;
}

std::string FlagUsages(const std::vector<Flag*>& flags) {
    // Each line is "<names and type>\0<help>"; the \0 marks where the padding goes once
    // the widest left part is known.
    std::vector<std::string> lines;
    size_t maxlen = 0;
    for (const Flag* f : flags) {
        if (f->hidden) continue;
        // Six spaces take the place of `  -q, `, so long names line up whether or not a flag has a
        // shorthand.
        std::string line =
            f->shorthand.empty() ? "      --" + f->name : "  -" + f->shorthand + ", --" + f->name;
        FlagHelpParts h = FlagHelp(*f);
        // A value of "[=...]" alone (a switch with another value) follows the name directly.
        if (!h.value.empty()) line += (h.value.starts_with('[') ? "" : " ") + h.value;
        line += '\0';
        // Counts the \0 too: `      --output string` has 21 characters and gives 22.
        maxlen = std::max(maxlen, line.size());
        line += h.text;
        lines.push_back(std::move(line));
    }
    std::string out;
    for (const std::string& line : lines) {
        size_t sidx = line.find('\0');
        out += line.substr(0, sidx);
        out += ' ';
        // With maxlen 22, `  -h, --help` has sidx 12 and gets 1 + 10 + 1 spaces, so its help
        // starts after 24 characters, the same maxlen + 2 that indents continued lines. As maxlen
        // includes the \0, the difference is at least 1 and cannot wrap around.
        out += std::string(maxlen - sidx, ' ');
        out += ' ';
        // Help texts with line breaks continue under the help column.
        out += Replace(std::string_view(line).substr(sidx + 1), "\n",
                       "\n" + std::string(maxlen + 2, ' '));
        out += '\n';
    }
    return out;
}

}  // namespace cli

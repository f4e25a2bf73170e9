#pragma once
// Flags with the behaviour of the Go flag parser the command line imitates: typed values
// bound to caller-owned variables, an optional one-letter shorthand, Go's texts for
// values that do not parse, and Go's help-line layout.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/duration.h"
#include "base/error.h"

namespace cli {

enum class FlagType { kString, kInt, kDuration, kBool };

class Flag {
  public:
    using Target = std::variant<std::string*, int64_t*, base::Duration*, bool*>;

    Flag(std::string name, std::string shorthand, std::string usage, Target target);

    std::string name;
    std::string shorthand;  // one byte, or empty
    std::string usage;
    std::string def_value;  // the default as text: "table", "25", "5m0s", "false"
    // Value taken when the flag is given without "=value"; "true" for switches, and
    // empty (a value is required) for the other types.
    std::string no_opt_def_val;
    bool hidden = false;
    bool changed = false;  // given on the command line (or set through Set)
    // Free-form data for tools that walk the tree (shell completion).
    std::map<std::string, std::vector<std::string>> annotations;

    FlagType Type() const;
    // "string", "int", "duration" or "bool".
    std::string_view TypeName() const;
    // Parses text into the bound variable and marks the flag changed. The error is the
    // bare cause (e.g. `strconv.ParseInt: parsing "x": invalid syntax`); the parser adds
    // the "invalid argument" prefix.
    base::Error Set(std::string_view text);
    // The current value as text, in the same form as def_value.
    std::string ValueText() const;
    // "-l, --limit" or "--limit": how Go's parser names the flag in errors.
    std::string DisplayName() const;
    // True when the default is the zero value of the type (help then omits it).
    bool DefaultIsZero() const;

  private:
    Target target_;
};

// The flags one command declares, local or persistent, in declaration order. Defining
// a taken name or shorthand, or a shorthand longer than one byte, is a programming
// error and aborts, as the Go parser panics.
class FlagSet {
  public:
    FlagSet() = default;
    FlagSet(const FlagSet&) = delete;
    FlagSet& operator=(const FlagSet&) = delete;

    // Each binds *p, sets it to the default at once and returns the new flag.
    Flag& String(std::string* p, std::string name, std::string def, std::string usage);
    Flag& StringP(std::string* p, std::string name, std::string shorthand, std::string def,
                  std::string usage);
    Flag& Int(int64_t* p, std::string name, int64_t def, std::string usage);
    Flag& IntP(int64_t* p, std::string name, std::string shorthand, int64_t def, std::string usage);
    Flag& Duration(base::Duration* p, std::string name, base::Duration def, std::string usage);
    Flag& DurationP(base::Duration* p, std::string name, std::string shorthand, base::Duration def,
                    std::string usage);
    Flag& Bool(bool* p, std::string name, bool def, std::string usage);
    Flag& BoolP(bool* p, std::string name, std::string shorthand, bool def, std::string usage);

    Flag* Lookup(std::string_view name) const;
    Flag* ShorthandLookup(char shorthand) const;
    // In declaration order.
    std::vector<Flag*> All() const;
    bool empty() const { return flags_.empty(); }

  private:
    Flag& Add(std::unique_ptr<Flag> f);
    std::vector<std::unique_ptr<Flag>> flags_;
};

// One flag as its help line shows it, apart from the names.
struct FlagHelpParts {
    std::string value;  // the value's placeholder ("string", "int[=5]"); empty for a switch
    std::string text;   // the help text, then " (default ...)" unless it is the zero value
};
FlagHelpParts FlagHelp(const Flag& f);

// Go's help lines for these flags (sorted by the caller), hidden ones left out: name,
// type and help text, the texts of the set starting in one column, the default when it
// is not the zero value. Each line ends with "\n".
std::string FlagUsages(const std::vector<Flag*>& flags);

}  // namespace cli

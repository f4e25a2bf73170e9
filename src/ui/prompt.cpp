#include "ui/prompt.h"

#include <fmt/format.h>

#include <limits>
#include <optional>

#include "base/utf8.h"

namespace ui {
namespace {

const char kNotATTY[] = "not a tty; pass the value via flag";

// Go's strconv.Atoi: an optional sign and decimal digits; values too large for int64 are
// out of range here just as Atoi's range error is.
std::optional<long long> ParseChoice(std::string_view s) {
    bool neg = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        neg = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    // Past this the value is out of range for every list, so it stops growing: wrapping
    // around would read 2^64 + 2 as 2.
    constexpr long long kStop = std::numeric_limits<long long>::max() / 10 - 1;
    long long n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        if (n <= kStop) n = n * 10 + (c - '0');
    }
    return neg ? -n : n;
}

// Prompts are best effort: a broken standard error must not stop the answer being read.
void Say(sys::OutStream& err, std::string_view text) {
    (void)err.Write(text);
}

}  // namespace

bool IsInteractive(const sys::InStream& in) {
    return in.IsTerminal();
}

base::Result<std::string> Select(sys::InStream& in, sys::OutStream& err, std::string_view prompt,
                                 const std::vector<SelectOption>& options) {
    if (options.empty()) return base::Fail("no options to pick from");
    if (!IsInteractive(in)) return base::Fail(kNotATTY);

    std::string list(prompt);
    list += '\n';
    for (size_t i = 0; i < options.size(); ++i) {
        const SelectOption& o = options[i];
        if (o.Hint.empty()) {
            list += fmt::format("  {}) {}\n", i + 1, o.Label);
        } else {
            list += fmt::format("  {}) {}  {}\n", i + 1, o.Label, o.Hint);
        }
    }
    Say(err, list);
    const auto n = static_cast<long long>(options.size());
    for (;;) {
        Say(err, fmt::format("Choice [1-{}]: ", n));
        sys::Line line = in.ReadLine();
        if (line.err) return base::Fail(line.err);
        // A half-typed number followed by Ctrl+D is not a choice.
        if (line.eof) return base::Fail("aborted");
        auto k = ParseChoice(base::TrimSpace(line.text));
        if (k && *k >= 1 && *k <= n) return options[static_cast<size_t>(*k - 1)].Value;
        Say(err, fmt::format("Please enter a number between 1 and {}.\n", n));
    }
}

base::Result<std::string> AskString(sys::InStream& in, sys::OutStream& err, std::string_view prompt,
                                    std::string_view def) {
    if (!IsInteractive(in)) return base::Fail(kNotATTY);
    if (def.empty()) {
        Say(err, fmt::format("{}: ", prompt));
    } else {
        Say(err, fmt::format("{} [{}]: ", prompt, def));
    }
    sys::Line line = in.ReadLine();
    if (line.err) return base::Fail(line.err);
    // End of input is not an error here: what was typed before it is the answer.
    std::string_view answer = base::TrimSpace(line.text);
    if (answer.empty()) return std::string(def);
    return std::string(answer);
}

}  // namespace ui

#pragma once
// Output for people and scripts: the output mode, Go-compatible JSON, and whether the
// terminal may be animated. Nothing printed is ever coloured; "colour" only decides
// whether the spinner animates.

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "sys/sys.h"

namespace ui {

inline constexpr std::string_view ModeJSON = "json";
inline constexpr std::string_view ModeTable = "table";

// The process-wide --no-color switch, false at start.
void SetNoColor(bool v);
bool NoColor();

// True when out (standard output) is a terminal. A failed query counts as "no".
bool isTerminal(const sys::OutStream& out);

// Whether the terminal may be animated: not when --no-color was given, NO_COLOR is set to
// a non-empty value, standard output is not a terminal, or TERM is "dumb" in any case.
// Evaluated afresh on every call.
bool ColorEnabled(const sys::Env& env, const sys::OutStream& out);

// "json" for exactly "json", "table" for anything else.
std::string ParseMode(std::string_view output);

// Writes v as indented JSON (two spaces, Go's escaping) plus a line feed, in one write.
base::Error WriteJSON(sys::OutStream& w, const base::json::Value& v);

// The process's standard streams, unbuffered.
inline sys::OutStream& Stdout(const sys::System& s) {
    return s.out;
}
inline sys::OutStream& Stderr(const sys::System& s) {
    return s.err;
}

}  // namespace ui

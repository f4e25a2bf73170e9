#pragma once
// Text from outside (the server, a link file) shown to people: control characters
// could clear the screen, retitle the window, forge lines or reorder what is shown, so
// they are made visible instead.

#include <string>
#include <string_view>

namespace base {

// C0 controls, DEL, C1 controls and the Unicode bidi controls as visible escapes:
// \a \b \t \n \v \f \r for their bytes, \xNN for the other C0 bytes and DEL, \uNNNN for
// C1 and bidi controls. Everything else, invalid UTF-8 included, is kept as it is.
std::string Sanitize(std::string_view s);

// Whether s holds any of the characters Sanitize escapes (so Sanitize(s) != s).
bool HasControls(std::string_view s);

// Sanitize for lines of deployment logs, which keep tabs and SGR colour sequences
// (ESC [ digits and ';' m) that build tools print: colours and emphasis stay, reverse
// video and conceal are dropped (they could hide the line or what follows it), and a
// line that leaves an attribute on ends with a reset (ESC [ 0 m).
std::string SanitizeLog(std::string_view s);

}  // namespace base

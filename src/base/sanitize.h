#pragma once
// Text from outside (the server, a link file) shown to people: control characters
// could clear the screen, retitle the window, forge lines or reorder what is shown, so
// they are made visible instead.

#include <fmt/format.h>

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

// A local path as messages show it. A directory name may hold any byte but "/" and NUL,
// so the controls Sanitize escapes are escaped, and so is every byte that is not UTF-8,
// as \xNN (a lone 0x9b starts a control sequence on some terminals). Messages name local
// paths only through this type: it holds nothing but the escaped text. Escaping is
// idempotent, so a path that passes through two layers reads the same.
class ShownPath {
  public:
    explicit ShownPath(std::string_view path);
    const std::string& str() const { return text_; }

  private:
    std::string text_;
};

inline std::string operator+(std::string_view a, const ShownPath& p) {
    std::string s(a);
    return s += p.str();
}
inline std::string operator+(const ShownPath& p, std::string_view b) {
    std::string s = p.str();
    return s.append(b);
}

}  // namespace base

template <>
struct fmt::formatter<base::ShownPath> : fmt::formatter<std::string_view> {
    auto format(const base::ShownPath& p, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(p.str(), ctx);
    }
};

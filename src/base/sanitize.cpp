#include "base/sanitize.h"

#include <fmt/format.h>

#include <vector>

#include "base/utf8.h"

namespace base {
namespace {

bool isBidiControl(char32_t cp) {
    return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x2069);
}

// The code points Sanitize escapes: C0 controls, DEL, C1 controls, bidi controls.
bool isControl(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7f && cp <= 0x9f) || isBidiControl(cp);
}

// The code point at the start of s, its length, and whether Sanitize escapes it (an
// invalid byte is kept).
struct Rune {
    char32_t cp;
    size_t size;
    bool control;
};

Rune runeAt(std::string_view s) {
    auto [cp, n] = base::DecodeRune(s);
    const bool valid = cp != 0xFFFD || n > 1;
    return {cp, n, valid && isControl(cp)};
}

// Length of an SGR sequence at the start of s ("\x1b[" digits/';' "m"), 0 if none.
size_t sgrLength(std::string_view s) {
    if (s.size() < 3 || s[0] != '\x1b' || s[1] != '[') return 0;
    for (size_t i = 2; i < s.size(); ++i) {
        char c = s[i];
        if (c == 'm') return i + 1;
        if ((c < '0' || c > '9') && c != ';') return 0;
    }
    return 0;
}

// A parameter's value as a terminal reads it (leading zeros ignored, empty is 0); -1
// past any meaningful value, which a terminal might wrap into a small one.
int sgrValue(std::string_view p) {
    while (p.size() > 1 && p.front() == '0') p.remove_prefix(1);
    if (p.size() > 3) return -1;
    int v = 0;
    for (char c : p) v = v * 10 + (c - '0');
    return v > 255 ? -1 : v;
}

// Appends the SGR sequence seq (as sgrLength found it) without the attributes that hide
// or swap text (reverse video 7, conceal 8), so a log line cannot make its text or what
// follows invisible. Sets attrs when an attribute stays on after it.
void appendSgr(std::string& out, std::string_view seq, bool& attrs) {
    std::string_view body = seq.substr(2, seq.size() - 3);
    std::vector<int> params;
    for (size_t start = 0;;) {
        size_t end = body.find(';', start);
        params.push_back(sgrValue(body.substr(start, end - start)));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    std::string kept;
    auto keep = [&](int v) {
        if (!kept.empty()) kept += ';';
        kept += std::to_string(v);
    };
    for (size_t i = 0; i < params.size(); ++i) {
        int v = params[i];
        if (v == 38 || v == 48 || v == 58) {  // extended colour: 5;n or 2;r;g;b
            size_t n = 0;
            if (i + 1 < params.size()) n = params[i + 1] == 5 ? 2 : params[i + 1] == 2 ? 4 : 0;
            bool whole = n > 0 && i + n < params.size();
            for (size_t k = i + 1; whole && k <= i + n; ++k) whole = params[k] >= 0;
            // A colour cut short would leave its numbers to be read as attributes.
            if (!whole) break;
            for (size_t k = i; k <= i + n; ++k) keep(params[k]);
            i += n;
            attrs = true;
            continue;
        }
        if (v < 0 || v == 7 || v == 8) continue;
        keep(v);
        attrs = v != 0;
    }
    if (kept.empty()) return;
    out += "\x1b[";
    out += kept;
    out += 'm';
}

enum class Mode { kText, kLog, kPath };

std::string sanitize(std::string_view s, Mode mode) {
    const bool log = mode == Mode::kLog;
    std::string out;
    out.reserve(s.size());
    bool attrs = false;  // an SGR attribute is on
    size_t i = 0;
    while (i < s.size()) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            if (b >= 0x20 && b != 0x7f) {
                out.push_back(static_cast<char>(b));
                ++i;
                continue;
            }
            if (log && b == '\t') {
                out.push_back('\t');
                ++i;
                continue;
            }
            if (log && b == 0x1b) {
                if (size_t n = sgrLength(s.substr(i))) {
                    appendSgr(out, s.substr(i, n), attrs);
                    i += n;
                    continue;
                }
            }
            switch (b) {
                case '\a':
                    out += "\\a";
                    break;
                case '\b':
                    out += "\\b";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\v':
                    out += "\\v";
                    break;
                case '\f':
                    out += "\\f";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                default:
                    out += fmt::format("\\x{:02x}", b);
                    break;
            }
            ++i;
            continue;
        }
        const Rune r = runeAt(s.substr(i));
        if (mode == Mode::kPath && r.cp == 0xFFFD && r.size == 1) {
            out += fmt::format("\\x{:02x}", b);
        } else if (r.control) {
            out += fmt::format("\\u{:04x}", static_cast<uint32_t>(r.cp));
        } else {
            out.append(s.substr(i, r.size));
        }
        i += r.size;
    }
    // Whatever a line turned on ends with it, not in the next line or the prompt.
    if (attrs) out += "\x1b[0m";
    return out;
}

}  // namespace

std::string Sanitize(std::string_view s) {
    return sanitize(s, Mode::kText);
}

bool HasControls(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const Rune r = runeAt(s.substr(i));
        if (r.control) return true;
        i += r.size;
    }
    return false;
}

std::string SanitizeLog(std::string_view s) {
    return sanitize(s, Mode::kLog);
}

ShownPath::ShownPath(std::string_view path) : text_(sanitize(path, Mode::kPath)) {}

}  // namespace base

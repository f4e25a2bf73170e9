/*
 * Makes text fit to print on a terminal by replacing control and bidirectional formatting
 * characters with visible escapes. Both public functions share one pass that handles ASCII bytes
 * directly and decodes the rest as UTF-8. The log variant differs only in keeping tabs and
 * complete SGR colour sequences.
 */
#include "ui/sanitize.h"

#include <fmt/format.h>

#include "base/utf8.h"

namespace ui {
namespace {

// These characters change the order in which text is displayed, so a line could read differently
// from its bytes.
bool isBidiControl(char32_t cp) {
    return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x2069);
}

// Length of an SGR sequence at the start of s ("\x1b[" digits/';' "m"), 0 if none.
size_t sgrLength(std::string_view s) {
    // The shortest sequence is three bytes, "\x1b[m"; "\x1b[31m" gives 5.
    if (s.size() < 3 || s[0] != '\x1b' || s[1] != '[') return 0;
    for (size_t i = 2; i < s.size(); ++i) {
        char c = s[i];
        if (c == 'm') return i + 1;
        if ((c < '0' || c > '9') && c != ';') return 0;
    }
    // No closing "m" was found, so a cut-off sequence does not count.
    return 0;
}

std::string sanitize(std::string_view s, bool log) {
    std::string out;
    out.reserve(s.size());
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
                // On 0 control falls to the switch, which escapes only the ESC byte: "\x1b[2J"
                // comes out as a literal \x1b followed by [2J.
                if (size_t n = sgrLength(s.substr(i))) {
                    out.append(s.substr(i, n));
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
                    // Two digits at least, so a NUL becomes \x00.
                    out += fmt::format("\\x{:02x}", b);
                    break;
            }
            ++i;
            continue;
        }
        auto [cp, n] = base::DecodeRune(s.substr(i));
        // A replacement character of length 1 marks a byte that did not decode; a longer one was
        // really in the input.
        if (cp != 0xFFFD || n > 1) {
            if ((cp >= 0x80 && cp <= 0x9f) || isBidiControl(cp)) {
                out += fmt::format("\\u{:04x}", static_cast<uint32_t>(cp));
                i += n;
                continue;
            }
        }
        out.append(s.substr(i, n));
        i += n;
    }
    return out;
}

}  // namespace

std::string Sanitize(std::string_view s) {
    return sanitize(s, false);
}

std::string SanitizeLog(std::string_view s) {
    return sanitize(s, true);
}

}  // namespace ui

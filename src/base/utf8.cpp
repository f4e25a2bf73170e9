#include "base/utf8.h"

namespace base {

std::pair<char32_t, size_t> DecodeRune(std::string_view s) {
    if (s.empty()) return {kRuneError, 0};
    auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 < 0x80) return {b0, 1};
    size_t need;
    char32_t cp;
    char32_t min;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1, cp = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2, cp = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3, cp = b0 & 0x07, min = 0x10000;
    } else {
        return {kRuneError, 1};
    }
    if (s.size() < need + 1) return {kRuneError, 1};
    for (size_t i = 1; i <= need; ++i) {
        auto b = static_cast<unsigned char>(s[i]);
        if ((b & 0xC0) != 0x80) return {kRuneError, 1};
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {kRuneError, 1};
    return {cp, need + 1};
}

void AppendRune(std::string& out, char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kRuneError;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

size_t RuneCount(std::string_view s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size();) {
        i += DecodeRune(s.substr(i)).second;
        ++n;
    }
    return n;
}

bool IsPrint(char32_t cp) {
    if (cp < 0x20 || cp == 0x7F) return false;
    if (cp >= 0x80 && cp < 0xA0) return false;
    if (cp == 0xAD) return false;  // soft hyphen is a format character
    // Spaces other than the ASCII one are not printable for %q.
    if (cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x202F ||
        cp == 0x205F || cp == 0x3000)
        return false;
    if (cp == 0x2028 || cp == 0x2029) return false;
    if (cp >= 0x200B && cp <= 0x200F) return false;
    if (cp >= 0x202A && cp <= 0x202E) return false;
    if (cp >= 0x2060 && cp <= 0x206F) return false;
    if (cp == 0xFEFF) return false;
    if (cp >= 0xE000 && cp <= 0xF8FF) return false;  // private use
    if (cp >= 0xFFF9 && cp <= 0xFFFB) return false;
    if (cp == 0xFFFE || cp == 0xFFFF) return false;
    if (cp >= 0xF0000) return false;
    return true;
}

std::string AsciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

namespace {

char32_t LowerRune(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
    if (c >= 0x100 && c <= 0x137) return (c % 2 == 0) ? c + 1 : c;
    if (c >= 0x139 && c <= 0x148) return (c % 2 == 1) ? c + 1 : c;
    if (c >= 0x14A && c <= 0x177) return (c % 2 == 0) ? c + 1 : c;
    if (c == 0x178) return 0xFF;
    if (c >= 0x179 && c <= 0x17E) return (c % 2 == 1) ? c + 1 : c;
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    if (c >= 0x460 && c <= 0x4FF) return (c % 2 == 0) ? c + 1 : c;
    if (c >= 0x1E00 && c <= 0x1EFF) return (c % 2 == 0) ? c + 1 : c;
    if (c >= 0xFF21 && c <= 0xFF3A) return c + 32;
    return c;
}

char32_t FoldRune(char32_t c) {
    if (c == 0x212A) return 'k';   // Kelvin sign
    if (c == 0x17F) return 's';    // long s
    if (c == 0x3C2) return 0x3C3;  // final sigma
    return LowerRune(c);
}

}  // namespace

std::string ToLower(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        auto [cp, len] = DecodeRune(s.substr(i));
        if (cp == kRuneError && len == 1) {
            out += s[i];
        } else {
            AppendRune(out, LowerRune(cp));
        }
        i += len;
    }
    return out;
}

bool EqualFold(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        auto [ca, la] = DecodeRune(a.substr(i));
        auto [cb, lb] = DecodeRune(b.substr(j));
        if (FoldRune(ca) != FoldRune(cb)) return false;
        i += la;
        j += lb;
    }
    return i == a.size() && j == b.size();
}

std::string_view TrimSpace(std::string_view s) {
    auto is_space = [](unsigned char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    size_t b = 0, e = s.size();
    while (b < e) {
        if (is_space(static_cast<unsigned char>(s[b]))) {
            ++b;
        } else if (s.substr(b, 2) == "\xC2\x85" || s.substr(b, 2) == "\xC2\xA0") {
            b += 2;
        } else {
            break;
        }
    }
    while (e > b) {
        if (is_space(static_cast<unsigned char>(s[e - 1]))) {
            --e;
        } else if (e - b >= 2 &&
                   (s.substr(e - 2, 2) == "\xC2\x85" || s.substr(e - 2, 2) == "\xC2\xA0")) {
            e -= 2;
        } else {
            break;
        }
    }
    return s.substr(b, e - b);
}

}  // namespace base

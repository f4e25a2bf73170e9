/*
 * Reads UTF-8 strictly from string views and writes it back, and builds counting, lower-casing,
 * caseless comparison and trimming on that. DecodeRune is the base: the loops that decode advance
 * by the length it returns, at least 1 for non-empty input, so they end on malformed bytes too.
 * DecodeLastRune finds a start from the back and hands it to DecodeRune. No state is kept; the
 * trimming functions return views into the caller's buffer, which must outlive them.
 */
#include "base/utf8.h"

#include "base/unicode.h"

namespace base {

std::pair<char32_t, size_t> DecodeRune(std::string_view s) {
    if (s.empty()) return {kRuneError, 0};
    auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 < 0x80) return {b0, 1};
    size_t need;
    char32_t cp;
    char32_t min;
    // 0xC0 and 0xC1 are left out since they could start only overlong forms of ASCII.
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
        // Length 1 even when earlier continuation bytes matched, so the caller resumes just behind
        // the lead byte.
        if ((b & 0xC0) != 0x80) return {kRuneError, 1};
        cp = (cp << 6) | (b & 0x3F);
    }
    // E0 80 80 passes the byte checks with cp 0, below min 0x800, and ED A0 80 yields 0xD800, a
    // surrogate.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {kRuneError, 1};
    return {cp, need + 1};
}

std::pair<char32_t, size_t> DecodeLastRune(std::string_view s) {
    if (s.empty()) return {kRuneError, 0};
    // A code point starts at most four bytes back, at a byte that is not a continuation.
    size_t start = s.size() - 1;
    const size_t lim = s.size() >= 4 ? s.size() - 4 : 0;
    while (start > lim && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    auto [cp, len] = DecodeRune(s.substr(start));
    // C3 A9 80 steps back to C3, which decodes as two bytes of three; the stray 80 is then the
    // last, invalid one.
    if (start + len != s.size()) return {kRuneError, 1};
    return {cp, len};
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

std::string AsciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string ToLower(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        auto [cp, len] = DecodeRune(s.substr(i));
        // A U+FFFD really present in the text has length 3, so length 1 marks a bad byte, copied
        // as it is.
        if (cp == kRuneError && len == 1) {
            out += s[i];
        } else {
            AppendRune(out, LowerCase(cp));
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
        if (ca != cb && FoldCase(ca) != FoldCase(cb)) return false;
        i += la;
        j += lb;
    }
    return i == a.size() && j == b.size();
}

std::string_view TrimSpace(std::string_view s) {
    while (!s.empty()) {
        auto [cp, len] = DecodeRune(s);
        if (!IsSpace(cp)) break;
        s.remove_prefix(len);
    }
    return TrimRightSpace(s);
}

std::string_view TrimRightSpace(std::string_view s) {
    while (!s.empty()) {
        auto [cp, len] = DecodeLastRune(s);
        if (!IsSpace(cp)) break;
        s.remove_suffix(len);
    }
    return s;
}

}  // namespace base

#include "config/yaml_util.h"

#include <fmt/format.h>
#include <yaml-cpp/eventhandler.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/utf8.h"

namespace config::yaml {
namespace {

const char kBinaryTag[] = "tag:yaml.org,2002:binary";
const char kIntTag[] = "tag:yaml.org,2002:int";

// True when some character of s (as DecodeRune reads it) satisfies pred(cp, len).
template <typename Pred>
bool AnyRune(std::string_view s, Pred pred) {
    for (size_t i = 0; i < s.size();) {
        auto [cp, len] = base::DecodeRune(s.substr(i));
        if (pred(cp, len)) return true;
        i += len;
    }
    return false;
}

// Text that is not UTF-8 can only be written as !!binary (yaml-cpp would replace the bad
// bytes with U+FFFD).
bool NeedsBinary(std::string_view s) {
    return AnyRune(s, [](char32_t cp, size_t len) { return cp == base::kRuneError && len == 1; });
}

// yaml-cpp writes DEL raw, which YAML readers refuse, and U+FFFE and U+FFFF as U+FFFD even
// when escaping: such text takes our own double-quoted form.
bool NeedsOwnEscapes(std::string_view s) {
    return AnyRune(s,
                   [](char32_t cp, size_t) { return cp == 0x7F || cp == 0xFFFE || cp == 0xFFFF; });
}

// The inside of a double-quoted scalar for valid UTF-8 text, escaped as libyaml does:
// YAML's named escapes where there is one, \xXX or \uXXXX for the other characters that
// are not printable, everything else as it is.
std::string DoubleQuotedBody(std::string_view s) {
    static const std::pair<char32_t, const char*> kNamed[] = {
        {0x00, "\\0"},  {0x07, "\\a"}, {0x08, "\\b"},   {0x09, "\\t"},   {0x0A, "\\n"},
        {0x0B, "\\v"},  {0x0C, "\\f"}, {0x0D, "\\r"},   {0x1B, "\\e"},   {'"', "\\\""},
        {'\\', "\\\\"}, {0x85, "\\N"}, {0x2028, "\\L"}, {0x2029, "\\P"},
    };
    std::string out;
    for (size_t i = 0; i < s.size();) {
        auto [cp, len] = base::DecodeRune(s.substr(i));
        auto named = std::find_if(std::begin(kNamed), std::end(kNamed),
                                  [cp](const auto& n) { return n.first == cp; });
        if (named != std::end(kNamed)) {
            out += named->second;
        } else if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0xFEFF || cp == 0xFFFE ||
                   cp == 0xFFFF) {
            uint32_t v = cp;
            out += v <= 0xFF ? fmt::format("\\x{:02X}", v) : fmt::format("\\u{:04X}", v);
        } else {
            out.append(s.substr(i, len));
        }
        i += len;
    }
    return out;
}

// NEL, LINE SEPARATOR and PARAGRAPH SEPARATOR.
bool IsUnicodeLineBreak(char32_t cp) {
    return cp == 0x85 || cp == 0x2028 || cp == 0x2029;
}

bool HasUnicodeLineBreak(std::string_view s) {
    return AnyRune(s, [](char32_t cp, size_t) { return IsUnicodeLineBreak(cp); });
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Length of the run at the start of s made of characters in set.
size_t Span(std::string_view s, std::string_view set) {
    size_t n = 0;
    while (n < s.size() && set.find(s[n]) != std::string_view::npos) ++n;
    return n;
}

bool AllIn(std::string_view s, std::string_view set) {
    return !s.empty() && Span(s, set) == s.size();
}

// One or more ":[0-5]?[0-9]" groups (base 60); returns how much was consumed, 0 for none.
size_t Sexagesimal(std::string_view s) {
    size_t i = 0;
    for (;;) {
        if (i >= s.size() || s[i] != ':') return i;
        size_t j = i + 1;
        if (j + 1 < s.size() && s[j] >= '0' && s[j] <= '5' && IsDigit(s[j + 1])) {
            j += 2;
        } else if (j < s.size() && IsDigit(s[j])) {
            j += 1;
        } else {
            return i;
        }
        i = j;
    }
}

// [eE][-+]?[0-9]+ at the start of s; returns its length, 0 for none.
size_t Exponent(std::string_view s) {
    if (s.empty() || (s[0] != 'e' && s[0] != 'E')) return 0;
    size_t i = 1;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t d = Span(s.substr(i), "0123456789");
    return d == 0 ? 0 : i + d;
}

std::string_view WithoutSign(std::string_view s) {
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
    return s;
}

// YAML 1.1 and 1.2 integers: 0b, 0o, 0x, octal with a leading 0, decimal, base 60.
bool LooksLikeInt(std::string_view s) {
    std::string_view r = WithoutSign(s);
    if (r.empty()) return false;
    if (r.size() > 2 && r[0] == '0' && (r[1] == 'b' || r[1] == 'o' || r[1] == 'x')) {
        std::string_view digits = r.substr(2);
        if (r[1] == 'b') return AllIn(digits, "01_");
        if (r[1] == 'o') return AllIn(digits, "01234567_");
        return AllIn(digits, "0123456789abcdefABCDEF_");
    }
    if (r == "0") return true;
    if (r[0] == '0') return AllIn(r.substr(1), "01234567_");
    if (r[0] < '1' || r[0] > '9') return false;
    size_t i = 1 + Span(r.substr(1), "0123456789_");
    if (i == r.size()) return true;
    size_t g = Sexagesimal(r.substr(i));
    return g > 0 && i + g == r.size();
}

// YAML 1.1 and 1.2 floats, including "1e3", ".5", "1.", base 60, .inf and .nan.
bool LooksLikeFloat(std::string_view s) {
    if (s == ".nan" || s == ".NaN" || s == ".NAN") return true;
    std::string_view r = WithoutSign(s);
    if (r == ".inf" || r == ".Inf" || r == ".INF") return true;
    size_t i = 0;
    if (!r.empty() && IsDigit(r[0])) i = 1 + Span(r.substr(1), "0123456789_");
    if (i > 0 && i < r.size() && r[i] == ':') {
        size_t g = Sexagesimal(r.substr(i));
        if (g == 0 || i + g >= r.size() || r[i + g] != '.') return false;
        return Span(r.substr(i + g + 1), "0123456789_") == r.size() - (i + g + 1);
    }
    if (i < r.size() && r[i] == '.') {
        i += 1 + Span(r.substr(i + 1), "0123456789._");
    } else if (i == 0) {
        return false;
    }
    i += Exponent(r.substr(i));
    return i == r.size();
}

// A YYYY-M-D prefix makes the value a timestamp candidate.
bool StartsWithDate(std::string_view s) {
    if (s.size() < 8 || Span(s, "0123456789") != 4 || s[4] != '-') return false;
    size_t m = Span(s.substr(5), "0123456789");
    if (m < 1 || m > 2 || 5 + m >= s.size() || s[5 + m] != '-') return false;
    size_t d = Span(s.substr(6 + m), "0123456789");
    return d >= 1;
}

// Plain scalars that YAML 1.1 or 1.2 readers resolve to something other than a string.
bool LooksImplicitlyTyped(std::string_view s) {
    static const std::set<std::string_view> kWords = {
        "y",    "Y",    "yes",  "Yes",   "YES",   "n",     "N",  "no", "No", "NO",
        "true", "True", "TRUE", "false", "False", "FALSE", "on", "On", "ON", "off",
        "Off",  "OFF",  "~",    "null",  "Null",  "NULL",  "<<", "="};
    return kWords.contains(s) || LooksLikeInt(s) || LooksLikeFloat(s) || StartsWithDate(s);
}

std::string Where(const YAML::Node& node) {
    const YAML::Mark m = node.Mark();
    if (m.is_null()) return "yaml: ";
    return fmt::format("yaml: line {}: ", m.line + 1);
}

std::string Describe(const YAML::Node& node) {
    switch (node.Type()) {
        case YAML::NodeType::Sequence:
            return "a sequence";
        case YAML::NodeType::Map:
            return "a mapping";
        case YAML::NodeType::Scalar:
            return base::Quote(node.Scalar());
        default:
            return "nothing";
    }
}

// Go's strconv.ParseInt(s, 0, 64) after YAML's removal of underscores.
bool ParseInt(std::string s, int64_t* out) {
    std::erase(s, '_');
    std::string_view v = s;
    bool neg = false;
    if (!v.empty() && (v[0] == '+' || v[0] == '-')) {
        neg = v[0] == '-';
        v.remove_prefix(1);
    }
    int base = 10;
    if (v.size() > 2 && v[0] == '0') {
        char p = static_cast<char>(v[1] | 0x20);
        if (p == 'x')
            base = 16, v.remove_prefix(2);
        else if (p == 'o')
            base = 8, v.remove_prefix(2);
        else if (p == 'b')
            base = 2, v.remove_prefix(2);
    }
    if (base == 10 && v.size() > 1 && v[0] == '0') base = 8;
    if (v.empty()) return false;
    uint64_t n = 0;
    const uint64_t limit = neg ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    for (char c : v) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        if (d >= base) return false;
        if (n > (limit - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) return false;
        n = n * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    }
    *out = neg ? static_cast<int64_t>(0 - n) : static_cast<int64_t>(n);
    return true;
}

// YAML readers refuse these characters anywhere in a stream; yaml-cpp does not, so
// binary garbage would otherwise slip through as odd keys or values.
base::Error CheckCharacters(std::string_view text) {
    int line = 1;
    for (size_t i = 0; i < text.size();) {
        auto [cp, len] = base::DecodeRune(text.substr(i));
        if (cp == base::kRuneError && len == 1) {
            return base::Error::New(fmt::format("yaml: line {}: invalid UTF-8", line));
        }
        bool ok = cp == 0x09 || cp == 0x0A || cp == 0x0D || (cp >= 0x20 && cp <= 0x7E) ||
                  cp == 0x85 || (cp >= 0xA0 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
                  (cp >= 0x10000 && cp <= 0x10FFFF);
        if (!ok) {
            return base::Error::New(
                fmt::format("yaml: line {}: control characters are not allowed", line));
        }
        if (cp == '\n') ++line;
        i += len;
    }
    return {};
}

// A failure of the quoted-scalar reading, thrown out of the event handler.
struct QuotingError {
    size_t pos;
    std::string msg;
};

// yaml-cpp reads quoted scalars otherwise than libyaml and yaml.v3 do: it accepts one left
// open at the end of the file when a line break follows its last text (the value then
// swallows every line after the quote) and the escape \' between double quotes; it
// decodes \N and \_ to single bytes instead of characters; and it drops all line breaks
// but one at the end, as if the scalar were a block scalar. This handler takes every
// scalar that is not plain from the parser's events, reads it again from its opening
// quote as libyaml does, and keeps the values that come out otherwise.
class QuotedScalars final : public YAML::EventHandler {
  public:
    explicit QuotedScalars(std::string_view text) : text_(text) {
        // The parser's offsets start after a byte order mark.
        if (text_.starts_with("\xEF\xBB\xBF")) base_ = 3;
    }

    // libyaml's value for each node yaml-cpp read otherwise, by the node's Mark().pos.
    const std::map<int, std::string>& fixes() const { return fixes_; }

    void OnDocumentStart(const YAML::Mark&) override {}
    void OnDocumentEnd() override {}
    void OnNull(const YAML::Mark&, YAML::anchor_t) override {}
    void OnAlias(const YAML::Mark&, YAML::anchor_t) override {}
    void OnScalar(const YAML::Mark& m, const std::string& tag, YAML::anchor_t,
                  const std::string& value) override {
        // "?" is an untagged plain scalar; quoted ones are "!" or carry their own tag.
        if (tag == "?" || m.pos < 0) return;
        size_t open = SkipProperties(base_ + static_cast<size_t>(m.pos));
        // Anything else is a block scalar or a tagged plain one.
        if (open >= text_.size() || (text_[open] != '\'' && text_[open] != '"')) return;
        std::string v = Read(open);
        if (v != value) fixes_[m.pos] = std::move(v);
    }
    void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t,
                         YAML::EmitterStyle::value) override {}
    void OnSequenceEnd() override {}
    void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t,
                    YAML::EmitterStyle::value) override {}
    void OnMapEnd() override {}

  private:
    bool BlankAt(size_t i) const {
        return i < text_.size() && (text_[i] == ' ' || text_[i] == '\t');
    }

    // The length of the line break at i, 0 for none. Like libyaml, NEL, LS and PS count
    // (a lone CR is LF by now).
    size_t BreakAt(size_t i) const {
        std::string_view rest = text_.substr(std::min(i, text_.size()));
        if (rest.starts_with('\n')) return 1;
        if (rest.starts_with("\xC2\x85")) return 2;
        if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9")) return 3;
        return 0;
    }

    // A line break as it enters the value: LS and PS stay, the others become LF.
    std::string_view Line(size_t i, size_t len) const {
        return len == 3 ? text_.substr(i, 3) : std::string_view("\n");
    }

    bool AtLineStart(size_t i) const {
        return i == base_ || (i >= 1 && BreakAt(i - 1) == 1) || (i >= 2 && BreakAt(i - 2) == 2) ||
               (i >= 3 && BreakAt(i - 3) == 3);
    }

    // Where the scalar's text begins, past the node's tag and anchor (pos is where the
    // node starts) and the space, line breaks and comments between them.
    size_t SkipProperties(size_t i) const {
        while (i < text_.size()) {
            char c = text_[i];
            if (c == ' ' || c == '\t' || c == '\n') {
                ++i;
            } else if (c == '#') {
                while (i < text_.size() && text_[i] != '\n') ++i;
            } else if (c == '!') {
                i = SkipTag(i);
            } else if (c == '&') {
                ++i;
                while (i < text_.size() &&
                       std::string_view(" \t\n[]{},").find(text_[i]) == std::string_view::npos) {
                    ++i;
                }
            } else {
                break;
            }
        }
        return i;
    }

    // The end of the tag at pos, as yaml-cpp scans it: "!<uri>", or "!", a handle and
    // optionally "!" and a suffix, made of URI characters (a quote '"' ends it).
    size_t SkipTag(size_t pos) const {
        auto uri = [this](size_t i) {
            while (i < text_.size()) {
                char c = text_[i];
                bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                            (c >= '0' && c <= '9') || c == '-';
                if (!word &&
                    std::string_view("#;/?:@&=+$,_.~*'()%").find(c) == std::string_view::npos) {
                    break;
                }
                ++i;
            }
            return i;
        };
        size_t i = pos + 1;
        if (i < text_.size() && text_[i] == '<') {
            size_t end = text_.find('>', i);
            return end == std::string_view::npos ? text_.size() : end + 1;
        }
        i = uri(i);
        if (i < text_.size() && text_[i] == '!') i = uri(i + 1);
        return i;
    }

    // libyaml's reading of the quoted scalar that opens at `open`: runs of text, and
    // between them blanks kept as they are or line breaks folded (one into a space, n into
    // n-1 line feeds; an escaped line break into nothing).
    std::string Read(size_t open) const {
        const char quote = text_[open];
        const bool single = quote == '\'';
        std::string out, whitespace, leadingBreak, trailingBreaks;
        size_t i = open + 1;
        for (;;) {
            if (AtLineStart(i) &&
                (text_.substr(i).starts_with("---") || text_.substr(i).starts_with("...")) &&
                (i + 3 >= text_.size() || BlankAt(i + 3) || BreakAt(i + 3))) {
                throw QuotingError{i, "found unexpected document indicator in a quoted scalar"};
            }
            if (i >= text_.size()) {
                throw QuotingError{
                    open, "found unexpected end of stream in the quoted scalar started here"};
            }
            bool leadingBlanks = false;
            while (i < text_.size() && !BlankAt(i) && !BreakAt(i)) {
                char c = text_[i];
                if (single && c == '\'' && i + 1 < text_.size() && text_[i + 1] == '\'') {
                    out += '\'';
                    i += 2;
                } else if (c == quote) {
                    break;
                } else if (!single && c == '\\' && BreakAt(i + 1)) {
                    i += 1 + BreakAt(i + 1);
                    leadingBlanks = true;
                    break;
                } else if (!single && c == '\\') {
                    i = Escape(i, &out);
                } else {
                    out += c;
                    ++i;
                }
            }
            if (i < text_.size() && text_[i] == quote) break;
            while (BlankAt(i) || BreakAt(i)) {
                if (BlankAt(i)) {
                    if (!leadingBlanks) whitespace += text_[i];
                    ++i;
                    continue;
                }
                size_t len = BreakAt(i);
                if (!leadingBlanks) {
                    whitespace.clear();
                    leadingBreak = Line(i, len);
                    leadingBlanks = true;
                } else {
                    trailingBreaks += Line(i, len);
                }
                i += len;
            }
            if (leadingBlanks) {
                if (leadingBreak.starts_with('\n')) {
                    out += trailingBreaks.empty() ? std::string(" ") : trailingBreaks;
                } else {
                    out += leadingBreak + trailingBreaks;
                }
                leadingBreak.clear();
                trailingBreaks.clear();
            } else {
                out += whitespace;
                whitespace.clear();
            }
        }
        return out;
    }

    // The escape sequence at i (a backslash); appends its value and returns where the text
    // goes on.
    size_t Escape(size_t i, std::string* out) const {
        static const std::map<char, std::string_view> kSimple = {
            {'0', std::string_view("\0", 1)},
            {'a', "\a"},
            {'b', "\b"},
            {'t', "\t"},
            {'\t', "\t"},
            {'n', "\n"},
            {'v', "\v"},
            {'f', "\f"},
            {'r', "\r"},
            {'e', "\x1B"},
            {' ', " "},
            {'"', "\""},
            {'/', "/"},
            {'\\', "\\"},
            {'N', "\xC2\x85"},
            {'_', "\xC2\xA0"},
            {'L', "\xE2\x80\xA8"},
            {'P', "\xE2\x80\xA9"},
        };
        char c = i + 1 < text_.size() ? text_[i + 1] : '\0';
        if (auto it = kSimple.find(c); it != kSimple.end()) {
            out->append(it->second);
            return i + 2;
        }
        size_t digits = c == 'x' ? 2 : c == 'u' ? 4 : c == 'U' ? 8 : 0;
        if (digits == 0) {
            auto [cp, len] = base::DecodeRune(text_.substr(std::min(i + 1, text_.size())));
            throw QuotingError{
                i, "found unknown escape character " + std::string(text_.substr(i + 1, len))};
        }
        uint32_t value = 0;
        for (size_t k = 0; k < digits; ++k) {
            char h = i + 2 + k < text_.size() ? text_[i + 2 + k] : '\0';
            int d = (h >= '0' && h <= '9')   ? h - '0'
                    : (h >= 'a' && h <= 'f') ? h - 'a' + 10
                    : (h >= 'A' && h <= 'F') ? h - 'A' + 10
                                             : -1;
            if (d < 0) throw QuotingError{i, "did not find expected hexadecimal number"};
            value = value * 16 + static_cast<uint32_t>(d);
        }
        if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
            throw QuotingError{i, "found invalid Unicode character escape code"};
        }
        base::AppendRune(*out, static_cast<char32_t>(value));
        return i + 2 + digits;
    }

    std::string_view text_;
    size_t base_ = 0;
    std::map<int, std::string> fixes_;
};

// Line and column, from 1, of a byte offset.
std::pair<int, int> LineColumn(std::string_view text, size_t pos) {
    std::string_view before = text.substr(0, pos);
    int line = 1 + static_cast<int>(std::count(before.begin(), before.end(), '\n'));
    size_t start = before.rfind('\n');
    start = start == std::string_view::npos ? 0 : start + 1;
    if (start == 0 && before.starts_with("\xEF\xBB\xBF")) start = 3;
    int column = 1;
    for (size_t i = start; i < pos;) {
        i += base::DecodeRune(before.substr(i)).second;
        ++column;
    }
    return {line, column};
}

std::string ParserError(const YAML::Exception& e) {
    if (e.mark.is_null()) return "yaml: " + e.msg;
    return fmt::format("yaml: line {}, column {}: {}", e.mark.line + 1, e.mark.column + 1, e.msg);
}

// Standard base64 with padding; line breaks and spaces between groups are skipped, as
// multi-line !!binary scalars hold them. yaml-cpp's own decoder indexes its table with a
// sign-extended byte and crashes on non-ASCII text, so it is never called.
bool DecodeBase64(std::string_view in, std::string* out) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    out->clear();
    uint32_t group = 0;
    int count = 0;    // sextets in the current group
    int padding = 0;  // '=' seen; only more '=' and whitespace may follow
    for (char c : in) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
        if (c == '=') {
            if (count + padding < 2 || count + padding >= 4) return false;
            ++padding;
            continue;
        }
        int v = value(c);
        if (v < 0 || padding > 0) return false;
        group = (group << 6) | static_cast<uint32_t>(v);
        if (++count == 4) {
            out->push_back(static_cast<char>(group >> 16));
            out->push_back(static_cast<char>(group >> 8));
            out->push_back(static_cast<char>(group));
            group = 0;
            count = 0;
        }
    }
    if (padding == 0) return count == 0;
    if (count + padding != 4) return false;
    group <<= 6 * padding;
    out->push_back(static_cast<char>(group >> 16));
    if (count == 3) out->push_back(static_cast<char>(group >> 8));
    return true;
}

// A plain number with a fraction or an exponent ("1.0", "-1.5", "2e3"), after YAML's
// removal of underscores, as yaml.v3 resolves floats.
bool ParseFloat(std::string s, double* out) {
    std::erase(s, '_');
    std::string_view v = s;
    std::string_view r = WithoutSign(v);
    size_t i = Span(r, "0123456789");
    if (i < r.size() && r[i] == '.') {
        size_t f = Span(r.substr(i + 1), "0123456789");
        if (i == 0 && f == 0) return false;
        i += 1 + f;
    } else if (i == 0) {
        return false;
    }
    i += Exponent(r.substr(i));
    if (i != r.size()) return false;
    if (!v.empty() && v[0] == '+') v.remove_prefix(1);
#if defined(__cpp_lib_to_chars)
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), *out);
    return ec == std::errc() && end == v.data() + v.size();
#else
    // libc++ 16 has no floating-point from_chars. strtod reads the text checked above the
    // same way in the C locale (the program never sets another); out of range as there:
    // beyond the largest double, or a non-zero number that reads as zero (subnormals read).
    const std::string text(v);
    char* end = nullptr;
    errno = 0;
    const double d = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size()) return false;
    if (errno == ERANGE && (std::isinf(d) || d == 0)) return false;
    *out = d;
    return true;
#endif
}

const char kMergeTag[] = "tag:yaml.org,2002:merge";
const char kFloatTag[] = "tag:yaml.org,2002:float";
// Bounds chains of mappings merging mappings that merge mappings, which aliases can make
// arbitrarily long without any nesting in the text.
constexpr int kMaxMergeDepth = 64;

struct Member {
    std::string key;
    YAML::Node value;
};

// A number with a fraction read as an integer: its integer part, toward zero, when that
// fits in int64 (yaml.v3 does the same for integer fields).
bool ParseIntegerPart(const std::string& s, int64_t* out) {
    double d = 0;
    if (!ParseFloat(s, &d) || !std::isfinite(d)) return false;
    d = std::trunc(d);
    // -2^63 is exact in a double; 2^63 is the first value beyond the range.
    if (d < -9223372036854775808.0 || d >= 9223372036854775808.0) return false;
    *out = static_cast<int64_t>(d);
    return true;
}

bool IsMergeKey(const YAML::Node& key) {
    return key.IsScalar() && key.Scalar() == "<<" && (key.Tag() == "?" || key.Tag() == kMergeTag);
}

// The mappings merged so far, so that a mapping merged twice (or into itself through an
// alias) is expanded once: everything it holds is already there.
class MergedSet {
  public:
    bool Insert(const YAML::Node& node) {
        auto& same = byPos_[node.Mark().pos];
        for (const auto& n : same) {
            if (n.is(node)) return false;
        }
        same.push_back(node);
        return true;
    }

  private:
    std::map<int, std::vector<YAML::Node>> byPos_;
};

// Puts libyaml's values into the nodes yaml-cpp read otherwise. Each node is visited
// once, however many aliases lead to it.
void ApplyFixes(const YAML::Node& root, const std::map<int, std::string>& fixes) {
    if (fixes.empty()) return;
    MergedSet seen;
    std::vector<YAML::Node> todo{root};
    while (!todo.empty()) {
        YAML::Node node = todo.back();
        todo.pop_back();
        if (!seen.Insert(node)) continue;
        if (node.IsScalar()) {
            auto it = fixes.find(node.Mark().pos);
            if (it != fixes.end() && node.Tag() != "?") node = it->second;
        } else if (node.IsMap()) {
            for (const auto& member : node) {
                todo.push_back(member.first);
                todo.push_back(member.second);
            }
        } else if (node.IsSequence()) {
            for (const auto& item : node) todo.push_back(item);
        }
    }
}

// Appends the members of a mapping not already in *keys: its own first, in document
// order, then those of its merge keys, earlier mappings of a list before later ones.
base::Error Collect(const YAML::Node& node, std::string_view what, int depth, MergedSet& merged,
                    std::set<std::string>* keys, std::vector<Member>* out) {
    if (!node.IsMap()) {
        return base::Error::New(
            fmt::format("{}{} must be a mapping, found {}", Where(node), what, Describe(node)));
    }
    // Like strict YAML readers, a key given twice is an error rather than "first wins".
    std::map<std::string, int> seen;
    std::vector<YAML::Node> merges;
    for (const auto& member : node) {
        const YAML::Node key = member.first;
        if (!key.IsScalar()) continue;
        int line = key.Mark().is_null() ? 0 : key.Mark().line + 1;
        const std::string& name = key.Scalar();
        auto [prev, inserted] = seen.emplace(name, line);
        if (!inserted) {
            return base::Error::New(
                fmt::format("yaml: line {}: mapping key {} already defined at line {}", line,
                            base::Quote(name), prev->second));
        }
        if (IsMergeKey(key)) {
            merges.push_back(member.second);
        } else if (keys->insert(name).second) {
            out->push_back({name, member.second});
        }
    }
    for (const YAML::Node& value : merges) {
        std::vector<YAML::Node> sources;
        bool ok = value.IsMap() || value.IsSequence();
        if (value.IsMap()) {
            sources.push_back(value);
        } else if (value.IsSequence()) {
            for (const auto& item : value) {
                ok = ok && item.IsMap();
                sources.push_back(item);
            }
        }
        if (!ok) {
            return base::Error::New(fmt::format(
                "{}map merge requires map or sequence of maps as the value", Where(value)));
        }
        for (const YAML::Node& source : sources) {
            if (!merged.Insert(source)) continue;
            if (depth >= kMaxMergeDepth) {
                return base::Error::New(
                    fmt::format("{}merge keys nested too deeply", Where(source)));
            }
            if (base::Error e = Collect(source, what, depth + 1, merged, keys, out)) return e;
        }
    }
    return {};
}

}  // namespace

bool NeedsDoubleQuotes(std::string_view s) {
    if (s.empty()) return true;
    for (size_t i = 0; i < s.size();) {
        auto [cp, len] = base::DecodeRune(s.substr(i));
        // Control characters, including the C1 range with NEL, and the line and paragraph
        // separators: YAML 1.1 readers take NEL, LS and PS for line breaks.
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || IsUnicodeLineBreak(cp)) return true;
        i += len;
    }
    return LooksImplicitlyTyped(s);
}

std::string WithLineFeeds(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out += text[i];
        } else if (i + 1 == text.size() || text[i + 1] != '\n') {
            out += '\n';
        }
    }
    return out;
}

Writer::Writer() : e_(out_) {
    e_.SetIndent(4);
}

void Writer::String(const std::string& s) {
    if (NeedsBinary(s)) {
        e_ << YAML::Binary(reinterpret_cast<const unsigned char*>(s.data()), s.size());
    } else if (NeedsOwnEscapes(s)) {
        // The emitter writes "" and keeps its layout; Finish puts the text between them.
        e_ << YAML::DoubleQuoted << "";
        splices_.push_back({static_cast<size_t>(out_.tellp()) - 1, DoubleQuotedBody(s)});
    } else if (HasUnicodeLineBreak(s)) {
        // yaml-cpp escapes NEL but writes LS and PS raw, even inside double quotes, where
        // a YAML 1.1 reader folds them into a space. Escaping every non-ASCII character
        // is its only way to escape those two.
        e_ << YAML::DoubleQuoted << YAML::EscapeNonAscii << s;
    } else if (NeedsDoubleQuotes(s)) {
        e_ << YAML::DoubleQuoted << s;
    } else {
        e_ << s;
    }
}

base::Result<std::string> Writer::Finish() {
    if (!e_.good()) return base::Fail("yaml: " + e_.GetLastError());
    std::string text = out_.str();
    std::string out;
    size_t done = 0;
    for (const Splice& sp : splices_) {
        if (sp.at < done + 1 || sp.at >= text.size() || text.compare(sp.at - 1, 2, "\"\"") != 0) {
            return base::Fail("yaml: the emitter did not write a string where expected");
        }
        out.append(text, done, sp.at - done);
        out += sp.text;
        done = sp.at;
    }
    out.append(text, done, std::string::npos);
    out += '\n';
    return out;
}

base::Result<YAML::Node> Parse(std::string_view raw) {
    const std::string text = WithLineFeeds(raw);
    if (base::Error e = CheckCharacters(text)) return base::Fail(e);
    try {
        std::istringstream in(text);
        YAML::Parser parser(in);
        QuotedScalars quoted(text);
        parser.HandleNextDocument(quoted);
        YAML::Node root = YAML::Load(text);
        ApplyFixes(root, quoted.fixes());
        return root;
    } catch (const QuotingError& e) {
        auto [line, column] = LineColumn(text, e.pos);
        return base::Fail(fmt::format("yaml: line {}, column {}: {}", line, column, e.msg));
    } catch (const YAML::Exception& e) {
        return base::Fail(ParserError(e));
    } catch (const std::exception& e) {
        return base::Fail(std::string("yaml: ") + e.what());
    }
}

base::Error ForEachMember(
    const YAML::Node& node, std::string_view what,
    const std::function<base::Error(const std::string& key, const YAML::Node& value)>& fn) {
    try {
        if (node.IsNull()) return {};
        MergedSet merged;
        merged.Insert(node);
        std::set<std::string> keys;
        std::vector<Member> members;
        if (base::Error e = Collect(node, what, 0, merged, &keys, &members)) return e;
        for (const Member& m : members) {
            if (base::Error e = fn(m.key, m.value)) return e;
        }
        return {};
    } catch (const std::exception& e) {
        return base::Error::New(std::string("yaml: ") + e.what());
    }
}

base::Error DecodeString(const YAML::Node& node, std::string_view key, std::string* out) {
    try {
        if (node.IsNull()) return {};
        if (!node.IsScalar()) {
            return base::Error::New(fmt::format("{}{} must be a string, found {}", Where(node),
                                                base::Quote(key), Describe(node)));
        }
        if (node.Tag() == kBinaryTag) {
            std::string data;
            if (!DecodeBase64(node.Scalar(), &data)) {
                return base::Error::New(
                    fmt::format("{}{} holds invalid !!binary data", Where(node), base::Quote(key)));
            }
            *out = std::move(data);
            return {};
        }
        *out = node.Scalar();
        return {};
    } catch (const std::exception& e) {
        return base::Error::New(std::string("yaml: ") + e.what());
    }
}

base::Error DecodeInt(const YAML::Node& node, std::string_view key, int64_t* out) {
    try {
        if (node.IsNull()) return {};
        int64_t v = 0;
        // "?" is an untagged plain scalar; quoted text ("!") is a string, not a number.
        bool typed = node.IsScalar() &&
                     (node.Tag() == "?" || node.Tag() == kIntTag || node.Tag() == kFloatTag);
        if (!typed || !(ParseInt(node.Scalar(), &v) || ParseIntegerPart(node.Scalar(), &v))) {
            return base::Error::New(fmt::format("{}{} must be an integer, found {}", Where(node),
                                                base::Quote(key), Describe(node)));
        }
        *out = v;
        return {};
    } catch (const std::exception& e) {
        return base::Error::New(std::string("yaml: ") + e.what());
    }
}

}  // namespace config::yaml

#include "config/yaml_util.h"

#include <fmt/format.h>
#include <yaml-cpp/eventhandler.h>

#include <algorithm>
#include <charconv>
#include <cmath>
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

// Text that is not UTF-8 can only be written as !!binary (yaml-cpp would replace the bad
// bytes with U+FFFD).
bool NeedsBinary(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        auto [cp, len] = base::DecodeRune(s.substr(i));
        if (cp == base::kRuneError && len == 1) return true;
        i += len;
    }
    return false;
}

// yaml-cpp writes DEL raw, which YAML readers refuse, and U+FFFE and U+FFFF as U+FFFD even
// when escaping: such text takes our own double-quoted form.
bool NeedsOwnEscapes(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        auto [cp, len] = base::DecodeRune(s.substr(i));
        if (cp == 0x7F || cp == 0xFFFE || cp == 0xFFFF) return true;
        i += len;
    }
    return false;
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
    for (size_t i = 0; i < s.size();) {
        auto [cp, len] = base::DecodeRune(s.substr(i));
        if (IsUnicodeLineBreak(cp)) return true;
        i += len;
    }
    return false;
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

// yaml-cpp decodes the escapes \N and \_ to the single bytes 0x85 and 0xA0 instead of
// U+0085 and U+00A0. The text was checked to be UTF-8 and every other escape yields whole
// characters, so a stray byte of these two values can only be one of those escapes.
std::string Text(const YAML::Node& node) {
    const std::string& s = node.Scalar();
    std::string out;
    size_t done = 0;
    for (size_t i = 0; i < s.size();) {
        auto [cp, len] = base::DecodeRune(std::string_view(s).substr(i));
        auto b = static_cast<unsigned char>(s[i]);
        if (cp == base::kRuneError && len == 1 && (b == 0x85 || b == 0xA0)) {
            out.append(s, done, i - done);
            out += '\xC2';
            done = i;  // the byte itself follows as the second byte of the pair
        }
        i += len;
    }
    if (done == 0 && out.empty()) return s;
    out.append(s, done, std::string::npos);
    return out;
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
            return base::Quote(Text(node));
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

// YAML breaks lines at CR as well as at LF and CRLF; yaml-cpp only at the latter two, so
// it keeps a lone CR inside quotes and refuses files of CR line ends. A lone CR is turned
// into LF, which means the same to YAML.
std::string WithLineFeeds(std::string_view text) {
    std::string out(text);
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i] == '\r' && (i + 1 == out.size() || out[i + 1] != '\n')) out[i] = '\n';
    }
    return out;
}

// A failure of the quoted-scalar check, thrown out of the event handler.
struct QuotingError {
    size_t pos;
    std::string msg;
};

// yaml-cpp accepts two things in quoted scalars that libyaml and yaml.v3 refuse: a scalar
// left open at the end of the file when a line break follows its last text (the value then
// swallows every line after the quote), and the escape \' between double quotes. This
// handler takes every scalar that is not plain from the parser's events and scans its
// text again from the opening quote, as libyaml does.
class QuotedScalarCheck final : public YAML::EventHandler {
  public:
    explicit QuotedScalarCheck(std::string_view text) : text_(text) {
        // The parser's offsets start after a byte order mark.
        if (text_.starts_with("\xEF\xBB\xBF")) base_ = 3;
    }

    void OnDocumentStart(const YAML::Mark&) override {}
    void OnDocumentEnd() override {}
    void OnNull(const YAML::Mark&, YAML::anchor_t) override {}
    void OnAlias(const YAML::Mark&, YAML::anchor_t) override {}
    void OnScalar(const YAML::Mark& m, const std::string& tag, YAML::anchor_t,
                  const std::string&) override {
        // "?" is an untagged plain scalar; quoted ones are "!" or carry their own tag.
        if (tag != "?" && m.pos >= 0) Check(base_ + static_cast<size_t>(m.pos));
    }
    void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t,
                         YAML::EmitterStyle::value) override {}
    void OnSequenceEnd() override {}
    void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t,
                    YAML::EmitterStyle::value) override {}
    void OnMapEnd() override {}

  private:
    static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n'; }

    // pos is where the node starts: at its tag or anchor, if it has any, else at its text.
    void Check(size_t pos) const {
        size_t i = pos;
        while (i < text_.size()) {
            char c = text_[i];
            if (IsSpace(c)) {
                ++i;
            } else if (c == '#') {
                while (i < text_.size() && text_[i] != '\n') ++i;
            } else if (c == '!' || c == '&') {
                while (i < text_.size() && !IsSpace(text_[i])) ++i;
            } else {
                break;
            }
        }
        if (i >= text_.size()) return;
        if (text_[i] == '\'') {
            CheckSingleQuoted(i);
        } else if (text_[i] == '"') {
            CheckDoubleQuoted(i);
        }
        // Anything else is a block scalar or a tagged plain one.
    }

    void CheckSingleQuoted(size_t open) const {
        for (size_t i = open + 1; i < text_.size(); ++i) {
            if (text_[i] != '\'') continue;
            if (i + 1 < text_.size() && text_[i + 1] == '\'') {
                ++i;  // '' stands for one quote
                continue;
            }
            return;
        }
        throw Unterminated(open);
    }

    void CheckDoubleQuoted(size_t open) const {
        for (size_t i = open + 1; i < text_.size(); ++i) {
            if (text_[i] == '"') return;
            if (text_[i] != '\\' || i + 1 >= text_.size()) continue;
            if (text_[i + 1] == '\'') throw QuotingError{i, "found unknown escape character '"};
            ++i;  // the escaped character cannot end the scalar
        }
        throw Unterminated(open);
    }

    static QuotingError Unterminated(size_t open) {
        return {open, "found unexpected end of stream in the quoted scalar started here"};
    }

    std::string_view text_;
    size_t base_ = 0;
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
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), *out);
    return ec == std::errc() && end == v.data() + v.size();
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
        const std::string name = Text(key);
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
        QuotedScalarCheck check(text);
        parser.HandleNextDocument(check);
        return YAML::Load(text);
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
        *out = Text(node);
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

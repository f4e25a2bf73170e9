#include "config/dotenv.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>

#include "base/utf8.h"

namespace config {
namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

bool isAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Bytes that no shell or dotenv reader treats specially outside quotes.
bool isBareByte(char c) {
    if (isAsciiLetter(c) || isDigit(c)) return true;
    switch (c) {
        case '_':
        case '-':
        case '.':
        case '/':
        case ':':
        case '@':
        case ',':
        case '+':
        case '=':
            return true;
        default:
            return false;
    }
}

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view trimLeftBlanks(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    return s;
}

// Reads a dotenv text line by line; double-quoted values may consume further lines.
class Parser {
  public:
    Parser(std::string_view text, std::string_view name) : text_(text), name_(name) {}

    base::Result<std::vector<DotenvEntry>> Run() {
        std::vector<DotenvEntry> entries;
        // Every entry has a line and an "=" of its own: room for that many at most, so
        // that a large file is not copied over and over as the list grows.
        entries.reserve(std::min(std::count(text_.begin(), text_.end(), '\n') + 1,
                                 std::count(text_.begin(), text_.end(), '=')));
        // Some editors start UTF-8 files with a byte order mark.
        if (text_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
        while (pos_ < text_.size()) {
            int start = line_ + 1;
            std::string_view head = takeLine();
            std::string_view t = trimLeftBlanks(head);
            if (t.empty() || t.front() == '#') continue;
            if (t.starts_with("export") && t.size() > 6 && isBlank(t[6]))
                t = trimLeftBlanks(t.substr(6));
            size_t eq = t.find('=');
            if (eq == std::string_view::npos) return fail(start, "expected KEY=VALUE");
            std::string_view key = trimBlanks(t.substr(0, eq));
            if (key.empty()) return fail(start, "missing key before \"=\"");
            if (!validDotenvKey(key))
                return fail(start, "invalid key " + base::Quote(key) +
                                       ", keys must match [A-Za-z_][A-Za-z0-9_]*");
            std::string_view rest = t.substr(eq + 1);
            ASSIGN_OR_RETURN(std::string value, readValue(start, rest));
            entries.push_back(
                DotenvEntry{.key = std::string(key), .value = std::move(value), .line = start});
        }
        return entries;
    }

  private:
    // The next line without its line end ("\n" or "\r\n"); advances past it.
    std::string_view takeLine() {
        size_t eol = text_.find('\n', pos_);
        if (eol == std::string_view::npos) eol = text_.size();
        std::string_view line = text_.substr(pos_, eol - pos_);
        if (line.ends_with('\r')) line.remove_suffix(1);
        pos_ = eol < text_.size() ? eol + 1 : eol;
        ++line_;
        return line;
    }

    base::Result<std::string> readValue(int start, std::string_view rest) {
        std::string_view v = trimLeftBlanks(rest);
        if (!v.empty() && v.front() == '\'') {
            size_t close = v.find('\'', 1);
            if (close == std::string_view::npos)
                return fail(start, "unterminated single-quoted value");
            if (auto err = checkAfterQuote(start, v.substr(close + 1))) return base::Fail(err);
            return std::string(v.substr(1, close - 1));
        }
        if (!v.empty() && v.front() == '"') return readDoubleQuoted(start, v);
        // A bare value: " #" (after a blank) starts a comment, "a#b" is a value.
        for (size_t i = 1; i < rest.size(); ++i) {
            if (rest[i] == '#' && isBlank(rest[i - 1])) {
                rest = rest.substr(0, i);
                break;
            }
        }
        return std::string(trimBlanks(rest));
    }

    // v starts with the opening quote and lies inside the current line, which takeLine
    // has already consumed; the value may run on into the following lines. Runs of plain
    // bytes are copied whole and lines are counted on the way, so that a file of many
    // quoted values reads in linear time.
    base::Result<std::string> readDoubleQuoted(int start, std::string_view v) {
        // Position of the opening quote in the whole text.
        size_t i = static_cast<size_t>(v.data() - text_.data()) + 1;
        int line = line_;
        std::string out;
        for (;;) {
            size_t stop = text_.find_first_of("\"\\\n", i);
            if (stop == std::string_view::npos)
                return fail(start, "unterminated double-quoted value");
            out.append(text_.substr(i, stop - i));
            i = stop;
            char c = text_[i];
            if (c == '"') break;
            if (c == '\n') {
                // A CRLF inside the quotes is one line break, as in a file written on Windows.
                if (text_[i - 1] == '\r' && !out.empty() && out.back() == '\r') out.pop_back();
                out += c;
                ++line;
                ++i;
                continue;
            }
            if (i + 1 >= text_.size()) return fail(start, "unterminated double-quoted value");
            char e = text_[i + 1];
            switch (e) {
                case '\\':
                case '"':
                case '$':
                case '`':
                    out += e;
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                default:
                    if (e > ' ' && e < 0x7f)
                        return fail(
                            line, std::string("invalid escape \\") + e + " in double-quoted value");
                    return fail(line, "invalid escape in double-quoted value");
            }
            i += 2;
        }
        // Continue reading after the closing quote, on the line that holds it.
        size_t eol = text_.find('\n', i);
        if (eol == std::string_view::npos) eol = text_.size();
        std::string_view after = text_.substr(i + 1, eol - i - 1);
        if (after.ends_with('\r')) after.remove_suffix(1);
        pos_ = eol < text_.size() ? eol + 1 : eol;
        line_ = line;
        if (auto err = checkAfterQuote(line_, after)) return base::Fail(err);
        return out;
    }

    // Only blanks and a comment may follow a closing quote.
    base::Error checkAfterQuote(int line, std::string_view after) {
        after = trimLeftBlanks(after);
        if (after.empty() || after.front() == '#') return {};
        return error(line, "unexpected text after closing quote");
    }

    base::Error error(int line, std::string_view what) const {
        return base::Error::New(std::string(name_) + ":" + std::to_string(line) + ": " +
                                std::string(what));
    }
    std::unexpected<base::Error> fail(int line, std::string_view what) const {
        return base::Fail(error(line, what));
    }

    std::string_view text_;
    std::string_view name_;
    size_t pos_ = 0;
    int line_ = 0;  // number of the line takeLine returned last
};

// The UTF-16 text after a byte order mark as UTF-8, into out. Windows PowerShell's ">"
// and Notepad's "UTF-16" write such files.
base::Error fromUTF16(std::string_view raw, bool bigEndian, std::string_view name,
                      std::string& out) {
    auto fail = [&](std::string_view what) {
        return base::Error::New(std::string(name) + ": " + std::string(what));
    };
    if (raw.size() % 2 != 0) return fail("UTF-16 text with an odd number of bytes");
    auto unit = [&](size_t i) -> char16_t {
        const auto b0 = static_cast<unsigned char>(raw[i]);
        const auto b1 = static_cast<unsigned char>(raw[i + 1]);
        return static_cast<char16_t>(bigEndian ? (b0 << 8) | b1 : (b1 << 8) | b0);
    };
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); i += 2) {
        char32_t cp = unit(i);
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 3 < raw.size()) {
            const char16_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        if (cp >= 0xD800 && cp <= 0xDFFF) return fail("invalid UTF-16 (an unpaired surrogate)");
        base::AppendRune(out, cp);
    }
    return {};
}

// The text of a dotenv file as UTF-8, whatever the common Windows tools wrote: UTF-16
// with a byte order mark is converted (into buf), a trailing Ctrl-Z (the old end-of-file
// mark) is dropped. UTF-16 without a mark and CR-only line ends are refused: read as
// UTF-8 lines they would turn into garbage keys or one folded value.
base::Result<std::string_view> dotenvText(std::string_view raw, std::string_view name,
                                          std::string& buf) {
    auto fail = [&](std::string_view what) {
        return base::Fail(base::Error::New(std::string(name) + ": " + std::string(what)));
    };
    std::string_view text = raw;
    if (raw.starts_with("\xFF\xFE") || raw.starts_with("\xFE\xFF")) {
        if (auto err = fromUTF16(raw.substr(2), raw[0] == '\xFE', name, buf))
            return base::Fail(err);
        text = buf;
    } else if (raw.size() >= 2 && ((raw[0] == '\0') != (raw[1] == '\0'))) {
        return fail(
            "looks like UTF-16 text without a byte order mark; save it as UTF-8 (or UTF-16 "
            "with a byte order mark)");
    }
    while (text.ends_with('\x1A')) text.remove_suffix(1);
    if (text.find('\n') == std::string_view::npos) {
        const size_t cr = text.find('\r');
        if (cr != std::string_view::npos && cr + 1 < text.size())
            return fail("lines end in CR only; save the file with LF or CRLF line ends");
    }
    return text;
}

}  // namespace

bool validDotenvKey(std::string_view key) {
    if (key.empty() || isDigit(key.front())) return false;
    for (char c : key)
        if (!isAsciiLetter(c) && !isDigit(c) && c != '_') return false;
    return true;
}

std::string formatDotenvLine(std::string_view key, std::string_view value) {
    std::string line(key);
    line += '=';
    bool bare = true;
    for (char c : value) bare = bare && isBareByte(c);
    if (bare) {
        line += value;
    } else {
        line += '"';
        for (char c : value) {
            switch (c) {
                case '\\':
                    line += "\\\\";
                    break;
                case '"':
                    line += "\\\"";
                    break;
                case '$':
                    line += "\\$";
                    break;
                case '`':
                    line += "\\`";
                    break;
                case '\n':
                    line += "\\n";
                    break;
                case '\r':
                    line += "\\r";
                    break;
                case '\t':
                    line += "\\t";
                    break;
                default:
                    line += c;
            }
        }
        line += '"';
    }
    line += '\n';
    return line;
}

base::Result<std::vector<DotenvEntry>> parseDotenv(std::string_view text, std::string_view name) {
    std::string buf;
    ASSIGN_OR_RETURN(std::string_view utf8, dotenvText(text, name, buf));
    return Parser(utf8, name).Run();
}

std::vector<DotenvEntry> mergeDuplicateKeys(std::vector<DotenvEntry> entries) {
    constexpr size_t kLater = SIZE_MAX;
    // lastOf[i]: for the first entry of a key, the index of its last one; kLater for the
    // entries that repeat a key.
    const size_t n = entries.size();
    std::vector<size_t> lastOf(n, kLater);
    {
        // Keys are found through a flat table of entry indexes (open addressing, at most
        // half full): a node per key took ten times the memory and most of the time of
        // reading a large file.
        size_t cap = 1;
        while (cap < 2 * n) cap <<= 1;
        std::vector<size_t> slot(cap, kLater);
        const std::hash<std::string_view> hash;
        for (size_t i = 0; i < n; ++i) {
            size_t h = hash(entries[i].key) & (cap - 1);
            while (slot[h] != kLater && entries[slot[h]].key != entries[i].key)
                h = (h + 1) & (cap - 1);
            if (slot[h] == kLater) slot[h] = i;
            lastOf[slot[h]] = i;
        }
    }
    // Compacted in place: every move goes to a lower index, from an entry not yet used.
    size_t out = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (lastOf[i] == kLater) continue;
        if (lastOf[i] != i) entries[i].value = std::move(entries[lastOf[i]].value);
        if (out != i) entries[out] = std::move(entries[i]);
        ++out;
    }
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(out), entries.end());
    return entries;
}

}  // namespace config

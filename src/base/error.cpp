/*
 * Builds the two kinds of link behind Error, searches chains by node address, and writes text as
 * quoted literals. Each wrapping link owns its cause, so raw node pointers stay valid while the
 * head of the chain is held. Quote decodes its input rune by rune and leaves escaping to
 * AppendQuotedRune, except for bytes that do not decode.
 */
#include "base/error.h"

#include <cstdint>

#include "base/unicode.h"
#include "base/utf8.h"

namespace base {
namespace {

class TextNode final : public ErrorNode {
  public:
    explicit TextNode(std::string text) : text_(std::move(text)) {}
    std::string Text() const override { return text_; }

  private:
    std::string text_;
};

// text_ must already hold the whole message, because Text() does not consult cause_; the cause is
// kept for walking the chain.
class WrapNode final : public ErrorNode {
  public:
    WrapNode(std::string text, Error cause) : text_(std::move(text)), cause_(std::move(cause)) {}
    std::string Text() const override { return text_; }
    const ErrorNode* Cause() const override { return cause_.node(); }

  private:
    std::string text_;
    Error cause_;
};

}  // namespace

Error Error::New(std::string text) {
    return Error(std::make_shared<TextNode>(std::move(text)));
}

Error Error::Wrapped(std::string text, Error cause) {
    return Error(std::make_shared<WrapNode>(std::move(text), std::move(cause)));
}

Error Wrap(std::string_view prefix, Error cause) {
    std::string text(prefix);
    text += ": ";
    // Read before cause is moved away below. A cause "x" under the prefix "open" gives "open: x";
    // an empty cause still yields a non-empty error, "open: ".
    text += cause.Text();
    return Error::Wrapped(std::move(text), std::move(cause));
}

namespace {
const Error kOutOfMemory = Error::New("out of memory");
}  // namespace

const Error& ErrOutOfMemory() {
    return kOutOfMemory;
}

bool Is(const Error& err, const Error& target) {
    // An empty target matches only an empty err; the loop alone would never match it, since it
    // stops at the null node.
    if (!target) return !err;
    for (const ErrorNode* n = err.node(); n != nullptr; n = n->Cause()) {
        if (n == target.node()) return true;
    }
    return false;
}

void AppendQuotedRune(std::string& out, char32_t cp, char quote) {
    static const char* hex = "0123456789abcdef";
    // Only the quote in use is escaped: with a double quote as delimiter, a single quote goes on
    // to the checks below.
    if (cp == static_cast<char32_t>(quote) || cp == '\\') {
        out += '\\';
        out += static_cast<char>(cp);
        return;
    }
    switch (cp) {
        case '\a':
            out += "\\a";
            return;
        case '\b':
            out += "\\b";
            return;
        case '\f':
            out += "\\f";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\t':
            out += "\\t";
            return;
        case '\v':
            out += "\\v";
            return;
        default:
            break;
    }
    if (IsPrint(cp)) {
        AppendRune(out, cp);
    } else if (cp < 0x80) {
        // For 0x1b the high digit is 1 and the low one 11, giving \x1b; below 0x80 two digits are
        // enough.
        out += "\\x";
        out += hex[cp >> 4];
        out += hex[cp & 15];
    } else if (cp < 0x10000) {
        out += "\\u";
        for (int sh = 12; sh >= 0; sh -= 4) out += hex[(cp >> sh) & 15];
    } else {
        out += "\\U";
        // Eight digits, top four bits first, with leading zeros kept: 0xe0001 is written as
        // 000e0001.
        for (int sh = 28; sh >= 0; sh -= 4) out += hex[(cp >> sh) & 15];
    }
}

std::string Quote(std::string_view s) {
    static const char* hex = "0123456789abcdef";
    std::string out = "\"";
    size_t i = 0;
    while (i < s.size()) {
        auto [cp, len] = DecodeRune(s.substr(i));
        // Length 1 tells a bad byte from a real U+FFFD, which takes three bytes in UTF-8 and is
        // handled as an ordinary rune.
        if (cp == kRuneError && len == 1) {
            // An invalid byte is shown as itself, not as U+FFFD.
            auto b = static_cast<unsigned char>(s[i]);
            out += "\\x";
            out += hex[b >> 4];
            out += hex[b & 15];
        } else {
            AppendQuotedRune(out, cp, '"');
        }
        i += len;
    }
    out += '"';
    return out;
}

}  // namespace base

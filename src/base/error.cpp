#include "base/error.h"

#include <cstdint>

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

Error Error::New(std::string text) { return Error(std::make_shared<TextNode>(std::move(text))); }

Error Error::Wrapped(std::string text, Error cause) {
    return Error(std::make_shared<WrapNode>(std::move(text), std::move(cause)));
}

Error Wrap(std::string_view prefix, Error cause) {
    std::string text(prefix);
    text += ": ";
    text += cause.Text();
    return Error::Wrapped(std::move(text), std::move(cause));
}

bool Is(const Error& err, const Error& target) {
    if (!target) return !err;
    for (const ErrorNode* n = err.node(); n != nullptr; n = n->Cause()) {
        if (n == target.node()) return true;
    }
    return false;
}

std::string Quote(std::string_view s) {
    static const char* hex = "0123456789abcdef";
    std::string out = "\"";
    size_t i = 0;
    while (i < s.size()) {
        auto [cp, len] = DecodeRune(s.substr(i));
        if (cp == kRuneError && len == 1) {
            auto b = static_cast<unsigned char>(s[i]);
            out += "\\x";
            out += hex[b >> 4];
            out += hex[b & 15];
            i += 1;
            continue;
        }
        switch (cp) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\a': out += "\\a"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\v': out += "\\v"; break;
            default:
                if (IsPrint(cp)) {
                    out.append(s.substr(i, len));
                } else if (cp < 0x80) {
                    out += "\\x";
                    out += hex[cp >> 4];
                    out += hex[cp & 15];
                } else if (cp < 0x10000) {
                    out += "\\u";
                    for (int sh = 12; sh >= 0; sh -= 4) out += hex[(cp >> sh) & 15];
                } else {
                    out += "\\U";
                    for (int sh = 28; sh >= 0; sh -= 4) out += hex[(cp >> sh) & 15];
                }
        }
        i += len;
    }
    out += '"';
    return out;
}

}  // namespace base

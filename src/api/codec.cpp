#include "api/codec.h"

#include <fmt/format.h>

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "base/utf8.h"

namespace api {
namespace codec {

std::string KindOf(const Value& v) {
    switch (v.type()) {
        case Value::value_t::string:
            return "string";
        case Value::value_t::boolean:
            return "bool";
        case Value::value_t::array:
            return "array";
        case Value::value_t::object:
            return "object";
        case Value::value_t::number_integer:
        case Value::value_t::number_unsigned:
        case Value::value_t::number_float:
        case Value::value_t::binary:  // a number beyond a double, as its text
            return "number";
        default:
            return "null";
    }
}

namespace {

void Record(DecodeState& st, const std::string& what, const std::string& type) {
    if (st.first) return;
    if (st.struct_name.empty() || st.path.empty()) {
        st.first = base::Error::New(
            fmt::format("json: cannot unmarshal {} into Go value of type {}", what, type));
    } else {
        st.first = base::Error::New(
            fmt::format("json: cannot unmarshal {} into Go struct field {}.{} of type {}", what,
                        st.struct_name, st.path, type));
    }
}

}  // namespace

void TypeError(DecodeState& st, const Value& v, const std::string& type) {
    Record(st, KindOf(v), type);
}

void NumberError(DecodeState& st, const Value& v, const std::string& type) {
    if (v.is_binary()) {
        const auto& text = v.get_binary();
        Record(st, "number " + std::string(text.begin(), text.end()), type);
        return;
    }
    Record(st, "number " + base::json::Compact(v), type);
}

void TimeFrom(DecodeState& st, const Value& v, Time& out) {
    // A time's own decoder fails the whole decoding at once, as Go's does.
    if (!v.is_string()) {
        st.first = base::Error::New("Time.UnmarshalJSON: input is not a JSON string");
        st.stop = true;
        return;
    }
    auto t = ParseRFC3339(v.get_ref<const std::string&>());
    if (!t) {
        st.first = t.error();
        st.stop = true;
        return;
    }
    out = *t;
}

int FindField(std::string_view key, const std::string_view* keys, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (keys[i] == key) return static_cast<int>(i);
    }
    for (size_t i = 0; i < n; ++i) {
        if (base::EqualFold(keys[i], key)) return static_cast<int>(i);
    }
    return -1;
}

Value CopyValue(const Value& src) {
    auto shell = [](const Value& v) {
        if (v.is_object()) return Value(Value::object());
        if (v.is_array()) return Value(Value::array());
        return Value(v);
    };
    Value root = shell(src);
    // Each container is filled completely before its children are, so the pointers into
    // it stay valid.
    std::vector<std::pair<const Value*, Value*>> work;
    if (src.is_structured()) work.emplace_back(&src, &root);
    while (!work.empty()) {
        auto [from, to] = work.back();
        work.pop_back();
        if (from->is_array()) {
            const auto& in = from->get_ref<const Value::array_t&>();
            auto& out = *to->get_ptr<Value::array_t*>();
            out.reserve(in.size());
            for (const auto& item : in) {
                out.push_back(shell(item));
                if (item.is_structured()) work.emplace_back(&item, &out.back());
            }
        } else {
            const auto& in = from->get_ref<const Value::object_t&>();
            auto& out = *to->get_ptr<Value::object_t*>();
            out.reserve(in.size());
            // Duplicate keys are kept, as the parser keeps them.
            for (const auto& [key, item] : in) {
                out.Value::object_t::Container::emplace_back(key, shell(item));
                if (item.is_structured()) work.emplace_back(&item, &out.back().second);
            }
        }
    }
    return root;
}

}  // namespace codec

namespace {

using Value = base::json::Value;

// A number of the text whose value is beyond a double: the parser refuses those, so
// each is replaced by a zero of the same length before parsing and put back as its text.
struct HugeNumber {
    size_t ordinal;  // among the number values of the document, from 0
    std::string text;
};

bool IsJSONNumber(std::string_view t) {
    size_t i = 0;
    auto digits = [&] {
        size_t from = i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
        return i > from;
    };
    if (i < t.size() && t[i] == '-') ++i;
    if (i < t.size() && t[i] == '0') {
        ++i;
    } else if (!digits()) {
        return false;
    }
    if (i < t.size() && t[i] == '.') {
        ++i;
        if (!digits()) return false;
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        if (!digits()) return false;
    }
    return i == t.size();
}

bool BeyondDouble(std::string_view t) {
    // Below 309 characters without an exponent, any number fits.
    if (t.size() < 309 && t.find_first_of("eE") == std::string_view::npos) return false;
    if (!IsJSONNumber(t)) return false;
    const std::string copy(t);
    return std::isinf(std::strtod(copy.c_str(), nullptr));
}

// Finds the numbers beyond a double in text (in a document that is valid JSON; in any
// other the parser fails anyway) and, when there are any, replaces each in *text by a
// zero of the same length so that positions in error texts stay true.
std::vector<HugeNumber> HugeNumbers(std::string_view& text, std::string& storage) {
    std::vector<HugeNumber> found;
    std::vector<std::pair<size_t, size_t>> where;
    size_t ordinal = 0;
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '\\') ++i;
            }
            ++i;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            size_t start = i;
            while (i < text.size() &&
                   std::string_view("0123456789.eE+-").find(text[i]) != std::string_view::npos)
                ++i;
            std::string_view token = text.substr(start, i - start);
            if (BeyondDouble(token)) {
                found.push_back({ordinal, std::string(token)});
                where.emplace_back(start, token.size());
            }
            ++ordinal;
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            // A word (true, false, null, or garbage): digits in it are no number.
            while (i < text.size() && std::isalnum(static_cast<unsigned char>(text[i]))) ++i;
        } else {
            ++i;
        }
    }
    if (found.empty()) return found;
    storage.assign(text);
    for (auto [start, len] : where) {
        size_t at = start + (storage[start] == '-' ? 1 : 0);
        storage.replace(at, start + len - at, "0e" + std::string(start + len - at - 2, '0'));
    }
    text = storage;
    return found;
}

// Builds the value tree from parser events. Object members are appended in document
// order, duplicates included, so that decoding sees them as Go's decoder does (the last
// one wins); Member() looks up the last one.
class DomBuilder {
  public:
    using number_integer_t = Value::number_integer_t;
    using number_unsigned_t = Value::number_unsigned_t;
    using number_float_t = Value::number_float_t;
    using string_t = Value::string_t;
    using binary_t = Value::binary_t;

    // huge: the numbers beyond a double, in document order (see HugeNumbers).
    DomBuilder(Value& root, std::vector<HugeNumber> huge) : root_(root), huge_(std::move(huge)) {}

    bool null() { return Put(Value(nullptr)) != nullptr; }
    bool boolean(bool b) { return Put(Value(b)) != nullptr; }
    bool number_integer(number_integer_t n) { return Number(Value(n)); }
    bool number_unsigned(number_unsigned_t n) { return Number(Value(n)); }
    bool number_float(number_float_t f, const string_t&) { return Number(Value(f)); }
    bool string(string_t& s) { return Put(Value(std::move(s))) != nullptr; }
    bool binary(binary_t& b) { return Put(Value::binary(std::move(b))) != nullptr; }
    bool key(string_t& k) {
        key_ = std::move(k);
        return true;
    }
    bool start_object(std::size_t) { return Open(Value::object(), '{'); }
    bool end_object() {
        stack_.pop_back();
        return true;
    }
    bool start_array(std::size_t) { return Open(Value::array(), '['); }
    bool end_array() {
        stack_.pop_back();
        return true;
    }
    bool parse_error(std::size_t position, const std::string& last_token,
                     const nlohmann::detail::exception& ex) {
        position_ = position;
        last_token_ = last_token;
        message_ = ex.what();
        return false;
    }

    char too_deep() const { return too_deep_; }
    std::size_t position() const { return position_; }
    const std::string& last_token() const { return last_token_; }
    const std::string& message() const { return message_; }

  private:
    bool Number(Value&& v) {
        if (next_huge_ < huge_.size() && huge_[next_huge_].ordinal == numbers_) {
            const std::string& text = huge_[next_huge_++].text;
            v = Value::binary(std::vector<std::uint8_t>(text.begin(), text.end()));
        }
        ++numbers_;
        return Put(std::move(v)) != nullptr;
    }
    Value* Put(Value&& v) {
        if (stack_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        Value& top = *stack_.back();
        if (top.is_array()) {
            auto& arr = *top.get_ptr<Value::array_t*>();
            arr.push_back(std::move(v));
            return &arr.back();
        }
        auto& obj = *top.get_ptr<Value::object_t*>();
        if (obj.size() == obj.capacity()) {
            // The members are pairs with a const key, whose move may throw, so the vector
            // would grow by copying them: a recursive copy of every earlier member, which
            // overflows the stack when one of them is deeply nested. Grow by moving the
            // values instead (only the keys are copied).
            Value::object_t grown;
            grown.reserve(obj.capacity() < 4 ? 4 : 2 * obj.capacity());
            for (auto& member : obj) {
                grown.Value::object_t::Container::emplace_back(member.first,
                                                               std::move(member.second));
            }
            obj.swap(grown);
        }
        obj.Value::object_t::Container::emplace_back(std::move(key_), std::move(v));
        return &obj.back().second;
    }
    bool Open(Value&& v, char opener) {
        if (stack_.size() >= kMaxJSONDepth) {
            too_deep_ = opener;
            return false;
        }
        stack_.push_back(Put(std::move(v)));
        return true;
    }

    Value& root_;
    std::vector<HugeNumber> huge_;
    size_t next_huge_ = 0;
    size_t numbers_ = 0;  // number values seen so far
    std::vector<Value*> stack_;
    string_t key_;
    char too_deep_ = 0;  // the bracket that went one level too deep
    std::size_t position_ = 0;
    std::string last_token_;
    std::string message_;
};

bool IsJSONSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Go's quoteChar: 'c', with a few escapes.
std::string QuoteChar(char c) {
    if (c == '\'') return "'\\''";
    if (c == '"') return "'\"'";
    std::string q = base::Quote(std::string_view(&c, 1));
    return "'" + q.substr(1, q.size() - 2) + "'";
}

// Replaces every byte that is not part of valid UTF-8 with U+FFFD, as Go's decoder
// does inside strings (outside strings such bytes are a syntax error either way).
std::string ValidUTF8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            out += s[i++];
            continue;
        }
        auto [cp, len] = base::DecodeRune(s.substr(i));
        if (cp == base::kRuneError && len <= 1) {
            out += "\xEF\xBF\xBD";
            i += 1;
        } else {
            out.append(s.substr(i, len));
            i += len;
        }
    }
    return out;
}

bool IsValidUTF8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        auto [cp, len] = base::DecodeRune(s.substr(i));
        if (cp == base::kRuneError && len <= 1) return false;
        i += len;
    }
    return true;
}

int HexValue(std::string_view s) {
    if (s.size() < 4) return -1;
    int v = 0;
    for (size_t i = 0; i < 4; ++i) {
        char c = s[i];
        int d = (c >= '0' && c <= '9')   ? c - '0'
                : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                         : -1;
        if (d < 0) return -1;
        v = v * 16 + d;
    }
    return v;
}

// Rewrites \u escapes of unpaired surrogates as \ufffd, which Go's decoder reads them as
// (nlohmann rejects the whole document). Returns nothing when there is none.
std::optional<std::string> FixLoneSurrogates(std::string_view s) {
    if (s.find("\\u") == std::string_view::npos) return std::nullopt;
    std::string out;
    bool changed = false;
    bool in_string = false;
    size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        if (!in_string) {
            if (c == '"') in_string = true;
            out += c;
            ++i;
            continue;
        }
        if (c == '"') {
            in_string = false;
            out += c;
            ++i;
            continue;
        }
        if (c != '\\' || i + 1 >= s.size()) {
            out += c;
            ++i;
            continue;
        }
        if (s[i + 1] != 'u') {
            out.append(s.substr(i, 2));
            i += 2;
            continue;
        }
        int v = HexValue(s.substr(i + 2));
        if (v >= 0xD800 && v <= 0xDBFF) {
            int low = (s.substr(i + 6, 2) == "\\u") ? HexValue(s.substr(i + 8)) : -1;
            if (low >= 0xDC00 && low <= 0xDFFF) {
                out.append(s.substr(i, 12));
                i += 12;
                continue;
            }
        }
        if (v >= 0xD800 && v <= 0xDFFF) {
            out += "\\ufffd";
            changed = true;
            i += 6;
            continue;
        }
        out.append(s.substr(i, 2));
        i += 2;
    }
    if (!changed) return std::nullopt;
    return out;
}

}  // namespace

base::Result<std::optional<Value>> ParseJSON(std::string_view text, bool allow_trailing) {
    size_t first = 0;
    while (first < text.size() && IsJSONSpace(text[first])) ++first;
    if (first == text.size()) return std::optional<Value>();

    std::string fixed;
    if (!IsValidUTF8(text)) {
        fixed = ValidUTF8(text);
        text = fixed;
    }
    std::string unpaired;
    if (auto f = FixLoneSurrogates(text)) {
        unpaired = std::move(*f);
        text = unpaired;
    }
    std::string tamed;
    std::vector<HugeNumber> huge = HugeNumbers(text, tamed);
    Value root;
    DomBuilder dom(root, std::move(huge));
    bool ok = false;
    try {
        ok = Value::sax_parse(text.begin(), text.end(), &dom, nlohmann::json::input_format_t::json,
                              /*strict=*/!allow_trailing);
    } catch (const std::exception& e) {
        return base::Fail(e.what());
    }
    if (ok) return std::optional<Value>(std::move(root));
    if (dom.too_deep())
        return base::Fail(
            fmt::format("invalid character {} exceeded max depth", QuoteChar(dom.too_deep())));
    if (dom.position() > text.size() || dom.last_token().empty() ||
        (dom.position() == text.size() &&
         dom.message().find("unexpected end of input") != std::string::npos)) {
        return base::Fail("unexpected EOF");
    }
    if (dom.position() == first + 1) {
        return base::Fail(fmt::format("invalid character {} looking for beginning of value",
                                      QuoteChar(text[first])));
    }
    // nlohmann's text without its "[json.exception.parse_error.101] parse error at " prefix.
    std::string msg = dom.message();
    if (auto p = msg.find("] "); p != std::string::npos) msg = msg.substr(p + 2);
    if (msg.starts_with("parse error at ")) msg = msg.substr(15);
    return base::Fail("invalid JSON: " + msg);
}

const Value* Member(const Value& obj, std::string_view key) {
    if (!obj.is_object()) return nullptr;
    const auto& members = obj.get_ref<const Value::object_t&>();
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
        if (it->first == key) return &it->second;
    }
    return nullptr;
}

}  // namespace api

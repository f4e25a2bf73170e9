#include "base/codec.h"

#include <fmt/format.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <new>
#include <utility>

#include "base/utf8.h"

namespace base {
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
        case Value::value_t::binary:  // a number kept as its text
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
    if (auto text = base::json::AsNumberText(v)) {
        Record(st, "number " + std::string(*text), type);
        return;
    }
    Record(st, "number " + base::json::Compact(v), type);
}

bool ParseInt64(std::string_view text, int64_t& out) {
    int64_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size()) return false;
    out = n;
    return true;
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

// Numbers kept as their text that the parser cannot give the text of: those beyond a
// double, which it refuses (each is replaced by a zero of the same length before parsing,
// so that positions in error texts stay true), and the integer -0, which it reads as 0.
struct LiteralNumber {
    size_t ordinal;  // among the number values of the document, from 0
    std::string text;
    bool zeroed;  // replaced in the text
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

// Finds the numbers of text to keep as text (in a document that is valid JSON; in any
// other the parser fails anyway).
std::vector<LiteralNumber> LiteralNumbers(std::string_view text,
                                          std::vector<std::pair<size_t, size_t>>& zero) {
    std::vector<LiteralNumber> found;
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
            if (token == "-0") {
                found.push_back({ordinal, std::string(token), false});
            } else if (BeyondDouble(token)) {
                found.push_back({ordinal, std::string(token), true});
                zero.emplace_back(start, token.size());
            }
            ++ordinal;
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            // A word (true, false, null, or garbage): digits in it are no number.
            while (i < text.size() && std::isalnum(static_cast<unsigned char>(text[i]))) ++i;
        } else {
            ++i;
        }
    }
    return found;
}

// Replaces the number at [start, start + len) by a zero of the same length.
void ZeroNumber(std::string& text, size_t start, size_t len) {
    size_t at = start + (text[start] == '-' ? 1 : 0);
    text.replace(at, start + len - at, "0e" + std::string(start + len - at - 2, '0'));
}

// Builds the value tree from parser events. Object members are appended in document
// order, duplicates included, so that decoding sees them as Go's decoder does (the last
// one wins); Member() looks up the last one.
//
// With a PageSink, the tree holds only what a listing page needs: the top-level object
// with its "meta" member and, for the member named sink.root, an empty list (its
// elements are handed to sink.element one by one as they are complete) or, when it is an
// object, an empty object; every other member is skipped unbuilt, as are the members of
// an element that sink.keep_member refuses, and the contents of a top-level list.
class DomBuilder {
  public:
    using number_integer_t = Value::number_integer_t;
    using number_unsigned_t = Value::number_unsigned_t;
    using number_float_t = Value::number_float_t;
    using string_t = Value::string_t;
    using binary_t = Value::binary_t;

    DomBuilder(Value& root, std::vector<LiteralNumber> literals, const codec::PageSink* page)
        : root_(root), literals_(std::move(literals)), page_(page) {}

    bool null() { return Scalar(Value(nullptr)); }
    bool boolean(bool b) { return Scalar(Value(b)); }
    bool number_integer(number_integer_t n) { return Number(Value(n)); }
    bool number_unsigned(number_unsigned_t n) { return Number(Value(n)); }
    // Every number that is not a plain integer is kept as its text.
    bool number_float(number_float_t, const string_t& text) {
        return Number(base::json::NumberText(text));
    }
    bool string(string_t& s) { return Scalar(Value(std::move(s))); }
    bool binary(binary_t& b) { return Scalar(Value::binary(std::move(b))); }
    bool key(string_t& k) {
        if (skip_ > 0) return true;
        if (AtPageLevel()) {
            if (k == page_->root) {
                next_ = Next::kRoot;
                if (page_->root_begins) page_->root_begins();
            } else if (k != "meta") {
                next_ = Next::kSkip;
            }
        } else if (InElement() && page_->keep_member && !page_->keep_member(k)) {
            next_ = Next::kSkip;
        }
        key_ = std::move(k);
        return true;
    }
    bool start_object(std::size_t) { return Start(Value::object(), '{'); }
    bool end_object() { return End(); }
    bool start_array(std::size_t) { return Start(Value::array(), '['); }
    bool end_array() { return End(); }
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
    // What to make of the value after a key.
    enum class Next { kBuild, kSkip, kRoot };

    bool AtPageLevel() const {
        return page_ && stack_.size() == 1 && stack_[0] == &root_ && root_.is_object();
    }
    bool InElement() const {
        return streaming_ && stack_.size() >= 2 && stack_[stack_.size() - 2] == streaming_ &&
               stack_.back()->is_object();
    }
    bool InStreamedList() const { return streaming_ && stack_.back() == streaming_; }

    bool Number(Value&& v) {
        const size_t ordinal = numbers_++;
        if (next_literal_ < literals_.size() && literals_[next_literal_].ordinal == ordinal) {
            v = base::json::NumberText(literals_[next_literal_++].text);
        }
        return Scalar(std::move(v));
    }
    bool Scalar(Value&& v) {
        if (skip_ > 0) return true;
        if (std::exchange(next_, Next::kBuild) == Next::kSkip) return true;
        if (InStreamedList()) {
            page_->element(std::move(v));
            return true;
        }
        return Put(std::move(v)) != nullptr;
    }
    bool Start(Value&& empty, char opener) {
        if (stack_.size() + skip_ >= kMaxJSONDepth) {
            too_deep_ = opener;
            return false;
        }
        if (skip_ > 0) {
            ++skip_;
            return true;
        }
        const Next next = std::exchange(next_, Next::kBuild);
        if (next == Next::kSkip) {
            skip_ = 1;
            return true;
        }
        // Of these only the kind matters: an error names it.
        if ((next == Next::kRoot && opener == '{') || (page_ && stack_.empty() && opener == '[')) {
            Put(std::move(empty));
            skip_ = 1;
            return true;
        }
        Value* opened = Put(std::move(empty));
        stack_.push_back(opened);
        if (next == Next::kRoot) streaming_ = opened;
        return true;
    }
    bool End() {
        if (skip_ > 0) {
            --skip_;
            return true;
        }
        const Value* closed = stack_.back();
        stack_.pop_back();
        if (closed == streaming_) {
            streaming_ = nullptr;
        } else if (streaming_ && InStreamedList()) {
            auto& list = *streaming_->get_ptr<Value::array_t*>();
            Value element = std::move(list.back());
            list.clear();
            page_->element(std::move(element));
        }
        return true;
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

    Value& root_;
    std::vector<LiteralNumber> literals_;
    size_t next_literal_ = 0;
    size_t numbers_ = 0;  // number values seen so far
    const codec::PageSink* page_;
    std::vector<Value*> stack_;
    Value* streaming_ = nullptr;  // the list whose elements go to page_->element
    size_t skip_ = 0;             // depth inside a value skipped unbuilt
    Next next_ = Next::kBuild;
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

// The positions of the \u escapes of unpaired surrogates, which Go's decoder reads as
// U+FFFD (nlohmann rejects the whole document).
std::vector<size_t> LoneSurrogates(std::string_view s) {
    std::vector<size_t> found;
    if (s.find("\\u") == std::string_view::npos) return found;
    bool in_string = false;
    size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        if (c == '"') {
            in_string = !in_string;
            ++i;
            continue;
        }
        if (!in_string || c != '\\' || i + 1 >= s.size()) {
            ++i;
            continue;
        }
        if (s[i + 1] != 'u') {
            i += 2;
            continue;
        }
        int v = HexValue(s.substr(i + 2));
        if (v >= 0xD800 && v <= 0xDBFF) {
            int low = (s.substr(i + 6, 2) == "\\u") ? HexValue(s.substr(i + 8)) : -1;
            if (low >= 0xDC00 && low <= 0xDFFF) {
                i += 12;
                continue;
            }
        }
        if (v >= 0xD800 && v <= 0xDFFF) {
            found.push_back(i);
            i += 6;
            continue;
        }
        i += 2;
    }
    return found;
}

// The text as the parser can take it, copied only when something must change, and then
// once: invalid UTF-8 and unpaired surrogate escapes replaced, numbers beyond a double
// zeroed (the text holds a body of up to 256 MiB).
struct Prepared {
    std::string_view text;
    std::string owned;  // the changed copy, when there is one
    std::vector<LiteralNumber> literals;

    explicit Prepared(std::string_view body) : text(body) {
        if (!IsValidUTF8(text)) Own(ValidUTF8(text));
        if (auto lone = LoneSurrogates(text); !lone.empty()) {
            if (owned.empty()) Own(std::string(text));
            for (size_t at : lone) owned.replace(at, 6, "\\ufffd");
        }
        std::vector<std::pair<size_t, size_t>> zero;
        literals = LiteralNumbers(text, zero);
        if (!zero.empty()) {
            if (owned.empty()) Own(std::string(text));
            for (auto [start, len] : zero) ZeroNumber(owned, start, len);
        }
    }
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;

  private:
    void Own(std::string s) {
        owned = std::move(s);
        text = owned;
    }
};

base::Result<std::optional<Value>> Parse(std::string_view body, bool allow_trailing,
                                         const codec::PageSink* page) {
    size_t first = 0;
    while (first < body.size() && IsJSONSpace(body[first])) ++first;
    if (first == body.size()) return std::optional<Value>();

    Value root;
    std::optional<DomBuilder> dom;
    std::string_view text;
    std::optional<Prepared> prepared;
    bool ok = false;
    try {
        prepared.emplace(body);
        text = prepared->text;
        dom.emplace(root, std::move(prepared->literals), page);
        ok = Value::sax_parse(text.begin(), text.end(), &*dom, nlohmann::json::input_format_t::json,
                              /*strict=*/!allow_trailing);
    } catch (const std::bad_alloc&) {
        return base::Fail(base::ErrOutOfMemory());
    } catch (const std::exception& e) {
        return base::Fail(e.what());
    }
    if (ok) return std::optional<Value>(std::move(root));
    if (dom->too_deep())
        return base::Fail(
            fmt::format("invalid character {} exceeded max depth", QuoteChar(dom->too_deep())));
    if (dom->position() > text.size() || dom->last_token().empty() ||
        (dom->position() == text.size() &&
         dom->message().find("unexpected end of input") != std::string::npos)) {
        return base::Fail("unexpected EOF");
    }
    if (dom->position() == first + 1) {
        return base::Fail(fmt::format("invalid character {} looking for beginning of value",
                                      QuoteChar(text[first])));
    }
    // nlohmann's text without its "[json.exception.parse_error.101] parse error at " prefix.
    std::string msg = dom->message();
    if (auto p = msg.find("] "); p != std::string::npos) msg = msg.substr(p + 2);
    if (msg.starts_with("parse error at ")) msg = msg.substr(15);
    return base::Fail("invalid JSON: " + msg);
}

}  // namespace

base::Result<std::optional<Value>> ParseJSON(std::string_view text, bool allow_trailing) {
    return Parse(text, allow_trailing, nullptr);
}

base::Result<std::optional<Value>> ParsePage(std::string_view text, const codec::PageSink& sink) {
    return Parse(text, /*allow_trailing=*/true, &sink);
}

const Value* Member(const Value& obj, std::string_view key) {
    if (!obj.is_object()) return nullptr;
    const auto& members = obj.get_ref<const Value::object_t&>();
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
        if (it->first == key) return &it->second;
    }
    return nullptr;
}

}  // namespace base

#pragma once
// JSON reading and writing of records with the semantics of Go's encoding/json, driven by
// one field table per record (DescribeRecord, found next to the record's type; the API's
// are in api/records.h):
//
// Reading: members are taken in document order and matched to fields by exact key,
// else case-insensitively; unknown members are ignored; null leaves a field as it is
// (and empties an optional or a list); a member of the wrong JSON type is an error, but
// the other members are still read (the first error is reported). Integers must be
// integral and within int64.
// Writing: members in table order; fields marked omitempty are left out when empty.

#include <array>
#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/time.h"

namespace base {

// ---- Field tables --------------------------------------------------------------------

template <typename S, typename M>
struct Field {
    std::string_view key;
    M S::*member;
    bool omitempty;
};

template <typename S, typename... Fs>
struct RecordDesc {
    // The type's name in error texts: "Go struct field <name>.<key>", and "<package>.<name>"
    // for the type as a whole.
    std::string_view package;
    std::string_view name;
    std::tuple<Fs...> fields;
};

template <typename S, typename... M>
constexpr RecordDesc<S, Field<S, M>...> MakeRecord(std::string_view package, std::string_view name,
                                                   Field<S, M>... fields) {
    return {package, name, std::tuple<Field<S, M>...>(fields...)};
}
// A field that is always written.
template <typename S, typename M>
constexpr Field<S, M> Keep(std::string_view key, M S::*m) {
    return {key, m, false};
}
// A field left out when empty ("", 0, false, no value).
template <typename S, typename M>
constexpr Field<S, M> OmitEmpty(std::string_view key, M S::*m) {
    return {key, m, true};
}

// A record: a type with a field table, found through DescribeRecord(const T*).
template <typename T>
concept Record = requires(const T* p) {
    DescribeRecord(p);
};

// A JSON object kept as it was received (members not decoded).
struct RawObject {
    base::json::Value value;  // an object, or null when the body held none
};

// The deepest nesting ParseJSON accepts, as Go's decoder. The value tree is built, copied
// and destroyed without recursion, and decoding descends only into known members (a few
// levels), so a deep member nobody reads costs no stack.
inline constexpr size_t kMaxJSONDepth = 10000;

namespace codec {

using Value = base::json::Value;

// A deep copy that uses the heap, not the stack, for nesting (nlohmann's own copy
// recurses once per level).
Value CopyValue(const Value& v);

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};

template <typename T>
std::string TypeName() {
    if constexpr (std::is_same_v<T, std::string>) {
        return "string";
    } else if constexpr (std::is_same_v<T, int64_t>) {
        return "int64";
    } else if constexpr (std::is_same_v<T, bool>) {
        return "bool";
    } else if constexpr (std::is_same_v<T, Time>) {
        return "time.Time";
    } else if constexpr (std::is_same_v<T, RawObject>) {
        return "map[string]json.RawMessage";
    } else if constexpr (std::is_same_v<T, Value>) {
        return "interface {}";
    } else if constexpr (IsOptional<T>::value) {
        return TypeName<typename T::value_type>();
    } else if constexpr (IsVector<T>::value) {
        return "[]" + TypeName<typename T::value_type>();
    } else {
        constexpr auto desc = DescribeRecord(static_cast<const T*>(nullptr));
        return std::string(desc.package) + "." + std::string(desc.name);
    }
}

// Where a decoding is, for Go's error texts, and its first error.
struct DecodeState {
    std::string path;              // dotted JSON keys from the top
    std::string_view struct_name;  // record holding the current field
    base::Error first;
    bool stop = false;  // an error that ends the decoding at once
};

std::string KindOf(const Value& v);
void TypeError(DecodeState& st, const Value& v, const std::string& type);
void NumberError(DecodeState& st, const Value& v, const std::string& type);
void TimeFrom(DecodeState& st, const Value& v, Time& out);
// Exact key first, else Go's case-insensitive match; -1 when no key matches.
int FindField(std::string_view key, const std::string_view* keys, size_t n);
// Go's strconv.ParseInt(text, 10, 64): false for a fraction, an exponent or overflow.
bool ParseInt64(std::string_view text, int64_t& out);

template <Record T>
constexpr auto FieldKeys() {
    constexpr auto desc = DescribeRecord(static_cast<const T*>(nullptr));
    constexpr size_t n = std::tuple_size_v<decltype(desc.fields)>;
    return std::apply([](const auto&... f) { return std::array<std::string_view, n>{f.key...}; },
                      desc.fields);
}

// Whether decoding a T reads a member named key.
template <Record T>
bool HasField(std::string_view key) {
    static constexpr auto keys = FieldKeys<T>();
    return FindField(key, keys.data(), keys.size()) >= 0;
}

template <typename T>
void Decode(const Value& v, T& out, DecodeState& st);

template <Record T>
void DecodeRecord(const Value& v, T& out, DecodeState& st) {
    constexpr auto desc = DescribeRecord(static_cast<const T*>(nullptr));
    constexpr size_t n = std::tuple_size_v<decltype(desc.fields)>;
    static constexpr auto keys = FieldKeys<T>();
    const auto& obj = v.template get_ref<const Value::object_t&>();
    for (const auto& [key, member] : obj) {
        if (st.stop) return;
        int idx = FindField(key, keys.data(), n);
        if (idx < 0) continue;
        // Run the decoder of field idx.
        size_t i = 0;
        std::apply(
            [&](const auto&... f) {
                (
                    [&] {
                        if (static_cast<int>(i++) != idx) return;
                        std::string saved_path = st.path;
                        std::string_view saved_struct = st.struct_name;
                        st.path = saved_path.empty() ? std::string(f.key)
                                                     : saved_path + "." + std::string(f.key);
                        st.struct_name = desc.name;
                        Decode(member, out.*(f.member), st);
                        st.path = std::move(saved_path);
                        st.struct_name = saved_struct;
                    }(),
                    ...);
            },
            desc.fields);
    }
}

template <typename T>
void Decode(const Value& v, T& out, DecodeState& st) {
    if constexpr (IsOptional<T>::value) {
        if (v.is_null()) {
            out.reset();
            return;
        }
        typename T::value_type inner{};
        if (out) inner = std::move(*out);
        Decode(v, inner, st);
        out = std::move(inner);
    } else if constexpr (std::is_same_v<T, Value>) {
        out = CopyValue(v);
    } else if constexpr (std::is_same_v<T, RawObject>) {
        if (v.is_null()) return;
        if (!v.is_object()) return TypeError(st, v, TypeName<T>());
        out.value = CopyValue(v);
    } else if (v.is_null()) {
        if constexpr (IsVector<T>::value) out.clear();
        return;
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!v.is_string()) return TypeError(st, v, "string");
        out = v.template get_ref<const std::string&>();
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!v.is_boolean()) return TypeError(st, v, "bool");
        out = v.template get<bool>();
    } else if constexpr (std::is_same_v<T, int64_t>) {
        if (v.is_number_unsigned()) {
            auto u = v.template get<uint64_t>();
            if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
                return NumberError(st, v, "int64");
            out = static_cast<int64_t>(u);
        } else if (v.is_number_integer()) {
            out = v.template get<int64_t>();
        } else if (auto text = base::json::AsNumberText(v)) {
            if (!ParseInt64(*text, out)) return NumberError(st, v, "int64");
        } else if (v.is_number() || v.is_binary()) {
            return NumberError(st, v, "int64");
        } else {
            return TypeError(st, v, "int64");
        }
    } else if constexpr (std::is_same_v<T, Time>) {
        TimeFrom(st, v, out);
    } else if constexpr (IsVector<T>::value) {
        if (!v.is_array()) return TypeError(st, v, TypeName<T>());
        const auto& arr = v.template get_ref<const Value::array_t&>();
        T result;
        result.reserve(arr.size());
        for (const auto& item : arr) {
            if (st.stop) return;
            result.emplace_back();
            Decode(item, result.back(), st);
        }
        out = std::move(result);
    } else {
        static_assert(Record<T>, "no JSON decoding for this type");
        if (!v.is_object()) return TypeError(st, v, TypeName<T>());
        DecodeRecord(v, out, st);
    }
}

template <typename T>
bool IsEmpty(const T& x) {
    if constexpr (std::is_same_v<T, std::string>) {
        return x.empty();
    } else if constexpr (std::is_same_v<T, int64_t>) {
        return x == 0;
    } else if constexpr (std::is_same_v<T, bool>) {
        return !x;
    } else if constexpr (IsOptional<T>::value) {
        return !x.has_value();
    } else if constexpr (IsVector<T>::value) {
        return x.empty();
    } else {
        return false;  // records and times are never "empty" (as in Go)
    }
}

}  // namespace codec

// ---- Writing -------------------------------------------------------------------------

template <typename T>
base::json::Value ToJSON(const T& x) {
    using V = base::json::Value;
    if constexpr (std::is_same_v<T, std::string>) {
        return V(x);
    } else if constexpr (std::is_same_v<T, int64_t>) {
        return V(x);
    } else if constexpr (std::is_same_v<T, bool>) {
        return V(x);
    } else if constexpr (std::is_same_v<T, Time>) {
        return V(FormatRFC3339(x, true));
    } else if constexpr (std::is_same_v<T, V>) {
        return codec::CopyValue(x);
    } else if constexpr (std::is_same_v<T, RawObject>) {
        return codec::CopyValue(x.value);
    } else if constexpr (codec::IsOptional<T>::value) {
        return x ? ToJSON(*x) : V(nullptr);
    } else if constexpr (codec::IsVector<T>::value) {
        V arr = V::array();
        for (const auto& item : x) arr.push_back(ToJSON(item));
        return arr;
    } else {
        static_assert(Record<T>, "no JSON form for this type");
        constexpr auto desc = DescribeRecord(static_cast<const T*>(nullptr));
        V obj = V::object();
        std::apply(
            [&](const auto&... f) {
                (
                    [&] {
                        const auto& m = x.*(f.member);
                        if (f.omitempty && codec::IsEmpty(m)) return;
                        obj[std::string(f.key)] = ToJSON(m);
                    }(),
                    ...);
            },
            desc.fields);
        return obj;
    }
}

// ---- Reading -------------------------------------------------------------------------

// Decodes a parsed JSON value into dst with Go's rules; the error is Go's text
// ("json: cannot unmarshal string into Go struct field Application.gen of type int64").
template <typename T>
base::Error FromJSON(const base::json::Value& v, T& dst) {
    codec::DecodeState st;
    codec::Decode(v, dst, st);
    return st.first;
}

// Parses the first JSON value of text and, with allow_trailing, ignores anything after
// it (as a stream decoder does); otherwise only white space may follow. Invalid UTF-8
// inside strings reads as U+FFFD. Nesting deeper than kMaxJSONDepth is an error. Every
// number that is not a plain integer (and -0) is kept as its text (base::json::NumberText),
// so that errors name it as sent; a number beyond a double is therefore no error in
// itself, only a field that reads it fails. Returns no value (and no error) when text is
// empty or only white space. Running out of memory is base::ErrOutOfMemory().
base::Result<std::optional<base::json::Value>> ParseJSON(std::string_view text,
                                                         bool allow_trailing = true);

namespace codec {
// How ParsePage hands out the list of a listing page.
struct PageSink {
    std::string_view root;  // the member holding the list
    // Members of an element object that are built; the others are skipped.
    std::function<bool(std::string_view key)> keep_member;
    // Called at every member named root (duplicates included: the last one counts).
    std::function<void()> root_begins;
    // Each element of root's list, in order, as soon as it is complete.
    std::function<void(base::json::Value&& element)> element;
};
}  // namespace codec

// ParseJSON of a listing page without the page ever existing as a tree: the elements of
// the list under sink.root go to sink.element one at a time, and the value returned holds
// only the top-level object's "meta" and root members (a list under root is left empty;
// an object there, and a list at the top, are left empty too, as only their kind
// matters). The syntax is checked, and errors are reported, exactly as ParseJSON does.
base::Result<std::optional<base::json::Value>> ParsePage(std::string_view text,
                                                         const codec::PageSink& sink);

// ParseJSON and FromJSON together: an empty text leaves dst unchanged.
template <typename T>
base::Error DecodeJSON(std::string_view text, T& dst) {
    auto parsed = ParseJSON(text);
    if (!parsed) return parsed.error();
    if (!*parsed) return {};
    return FromJSON(**parsed, dst);
}

// The last member named key (exact match) of an object, or nullptr.
const base::json::Value* Member(const base::json::Value& obj, std::string_view key);

}  // namespace base

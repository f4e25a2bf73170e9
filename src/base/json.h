#pragma once
// JSON text exactly as Go's encoding/json writes it, from an nlohmann value tree:
// HTML-safe escaping (<, >, & as \u003c, \u003e, \u0026), U+2028/U+2029 escaped,
// invalid UTF-8 written as \ufffd, object members in the tree's order.
// (nlohmann's own dump escapes differently and throws on invalid UTF-8.)

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace base::json {

using Value = nlohmann::ordered_json;

// json.Marshal: no white space.
std::string Compact(const Value& v);
// json.MarshalIndent(v, "", "  "): two spaces per level, no final line feed.
std::string Indent(const Value& v);
// Appends s as a quoted, escaped JSON string.
void AppendString(std::string& out, std::string_view s);

// A number kept as the text it was received as (a binary value of a subtype of its own).
// The reader keeps so every number that is not a plain integer (and -0), so that a
// decoding error names the number as sent ("number 1e2") and -0 keeps its sign; the
// writers write it as Go writes the float64 it stands for (1e2 as 100, -0 as -0).
Value NumberText(std::string_view literal);
// The text of a NumberText value; nothing for any other value.
std::optional<std::string_view> AsNumberText(const Value& v);

}  // namespace base::json

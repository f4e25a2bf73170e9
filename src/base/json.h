#pragma once
// JSON text exactly as Go's encoding/json writes it, from an nlohmann value tree:
// HTML-safe escaping (<, >, & as \u003c, \u003e, \u0026), U+2028/U+2029 escaped,
// invalid UTF-8 written as \ufffd, object members in the tree's order.
// (nlohmann's own dump escapes differently and throws on invalid UTF-8.)

#include <nlohmann/json.hpp>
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

}  // namespace base::json

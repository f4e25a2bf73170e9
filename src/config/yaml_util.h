#pragma once
// Reading and writing the config files' YAML with yaml-cpp, made strict where yaml-cpp
// is lenient (duplicate keys, wrong types, control bytes) and careful where its writer
// would produce text that other readers take for a number, a bool or null. No yaml-cpp
// exception leaves these functions.

#include <yaml-cpp/yaml.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace config::yaml {

// True when a plain scalar with this text would not read back as the same string in
// every common YAML reader (empty, control characters, YAML 1.1/1.2 implicit types).
bool NeedsDoubleQuotes(std::string_view s);

// Writes a string value: plain when safe, double-quoted when NeedsDoubleQuotes, and as
// !!binary when yaml-cpp cannot write it faithfully (invalid UTF-8, DEL, U+FFFE, U+FFFF).
void EmitString(YAML::Emitter& e, const std::string& s);

// The emitter's text with a final line feed, or the emitter's error.
base::Result<std::string> Finish(const YAML::Emitter& e);

// Parses one document. A document with nothing in it is a Null node. Reasons read
// "yaml: line 3, column 5: ...".
base::Result<YAML::Node> Parse(std::string_view text);

// Calls fn(key, value) for each member of a mapping node, in document order. Fails when
// the node is neither a mapping nor null, when a key repeats, or when fn fails.
// `what` names the node in messages ("the document", "\"project\"").
base::Error ForEachMember(
    const YAML::Node& node, std::string_view what,
    const std::function<base::Error(const std::string& key, const YAML::Node& value)>& fn);

// A string field: null leaves *out alone; any scalar is taken as written (!!binary is
// decoded); a sequence or mapping is an error.
base::Error DecodeString(const YAML::Node& node, std::string_view key, std::string* out);

// An integer field: null leaves *out alone; a plain integer scalar (decimal, 0x, 0o,
// 0b, underscores) within int64; anything else is an error.
base::Error DecodeInt(const YAML::Node& node, std::string_view key, int64_t* out);

}  // namespace config::yaml

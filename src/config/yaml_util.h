#pragma once
// Reading and writing the config files' YAML with yaml-cpp, made strict where yaml-cpp
// is lenient (duplicate keys, wrong types, control bytes) and careful where its writer
// would produce text that other readers take for a number, a bool or null. No yaml-cpp
// exception leaves these functions.

#include <yaml-cpp/yaml.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace config::yaml {

// True when a plain scalar with this text would not read back as the same string in
// every common YAML reader (empty, control characters, YAML 1.1/1.2 implicit types).
bool NeedsDoubleQuotes(std::string_view s);

// One document written through yaml-cpp's emitter (block style, 4-space indent), with the
// string values yaml-cpp cannot escape written by our own double-quoted writer.
class Writer {
  public:
    Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // For keys, maps and numbers.
    YAML::Emitter& Emitter() { return e_; }

    // A string value: plain when safe, double-quoted when NeedsDoubleQuotes, with our own
    // escapes when it holds DEL, U+FFFE or U+FFFF (which yaml-cpp writes raw or replaces),
    // and as !!binary when it is not UTF-8.
    void String(const std::string& s);

    // The text with a final line feed, or the emitter's error.
    base::Result<std::string> Finish();

  private:
    struct Splice {
        size_t at;  // offset of the closing quote of an empty "" written in its place
        std::string text;
    };
    std::ostringstream out_;
    YAML::Emitter e_;
    std::vector<Splice> splices_;
};

// The text with every line break (CRLF, or a lone CR) made LF, which means the same to
// YAML: yaml-cpp does not break lines at a lone CR, so it keeps one inside quotes and
// refuses files of CR line ends. Parse does this itself.
std::string WithLineFeeds(std::string_view text);

// Parses one document. A document with nothing in it is a Null node. Reasons read
// "yaml: line 3, column 5: ...". Quoted scalars are read as libyaml reads them, where
// yaml-cpp differs (one left open at the end of the file, the escapes \' \N \_, line
// breaks at their end); a lone CR breaks a line.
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

#pragma once
// Dotenv files: KEY=VALUE lines as shells and most tools read them.
//
// Written: a value made only of ASCII letters, digits and _ - . / : @ , + = is bare;
// any other value is double-quoted with \\ \" \$ \` \n \r \t escaped and every other
// byte as it is (so that a shell sourcing the file expands nothing); an empty value is
// `KEY=`.
//
// Read: blank lines; comment lines (# first); an optional "export " prefix; bare values
// (surrounding blanks trimmed, " #" after a blank starts a comment); 'single-quoted'
// values taken literally; "double-quoted" values with the escapes above, which may span
// lines. Anything else is an error naming the file and the line.
//
// Files as Windows tools write them read the same: UTF-16 with a byte order mark, a
// UTF-8 byte order mark, CRLF line ends (also inside quoted values), a trailing Ctrl-Z.
// UTF-16 without a byte order mark and CR-only line ends are refused.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace config {

struct DotenvEntry {
    std::string key;
    std::string value;
    int line = 0;  // where the entry starts, from 1
};

// [A-Za-z_][A-Za-z0-9_]*
bool validDotenvKey(std::string_view key);

// "KEY=VALUE\n" with the value bare or double-quoted.
std::string formatDotenvLine(std::string_view key, std::string_view value);

// The entries of a dotenv text in file order; `name` is used in errors
// ("<name>:<line>: <what>").
base::Result<std::vector<DotenvEntry>> parseDotenv(std::string_view text, std::string_view name);

// One entry per key, at the key's first position, with its last value.
std::vector<DotenvEntry> mergeDuplicateKeys(std::vector<DotenvEntry> entries);

}  // namespace config

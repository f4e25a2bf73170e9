#pragma once
// Slash-separated paths handled as text, the way Go's path/filepath does on Unix.

#include <string>
#include <string_view>

namespace base {

// Go's filepath.Clean: the shortest equivalent path, by lexical processing only ("a//b/../c"
// -> "a/c", "" -> ".", "/.." -> "/").
std::string CleanPath(std::string_view path);

// The directory part of a path, as Go's filepath.Dir ("a/b" -> "a", "b" -> ".", "/b" -> "/").
std::string DirName(std::string_view path);

// Go's filepath.Join: the non-empty elements joined with "/" and cleaned.
std::string JoinPath(std::string_view a, std::string_view b);

}  // namespace base

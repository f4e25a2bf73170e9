#pragma once
// Paths handled as text, the way Go's path/filepath does: with "/" on POSIX systems, and on
// Windows with "\" (either separator read), drive letters ("C:") and UNC shares
// ("\\host\share"). Functions take the syntax of the running system unless told otherwise.

#include <string>
#include <string_view>

namespace base {

enum class PathSyntax { kPosix, kWindows };

// The syntax of the system this build runs on.
extern const PathSyntax kNativePathSyntax;

// Go's filepath.Clean: the shortest equivalent path, by lexical processing only ("a//b/../c"
// -> "a/c", "" -> ".", "/.." -> "/"; on Windows "C:/a/../b" -> "C:\b").
std::string CleanPath(std::string_view path, PathSyntax syntax = kNativePathSyntax);

// The directory part of a path, as Go's filepath.Dir ("a/b" -> "a", "b" -> ".", "/b" -> "/").
std::string DirName(std::string_view path, PathSyntax syntax = kNativePathSyntax);

// Go's filepath.Join: the non-empty elements joined with the separator and cleaned.
std::string JoinPath(std::string_view a, std::string_view b, PathSyntax syntax = kNativePathSyntax);

// Go's filepath.IsAbs ("/a"; on Windows "C:\a" or "\\host\share\a", not "\a" or "C:a").
bool IsAbsPath(std::string_view path, PathSyntax syntax = kNativePathSyntax);

// path as the system opens it from the working directory wd: an absolute path as it is,
// any other below wd; on Windows "\\x" is on wd's drive, and "C:x" is left to the system
// (the current directory of that drive).
std::string ResolvePath(std::string_view wd, std::string_view path,
                        PathSyntax syntax = kNativePathSyntax);

// The last element, after the last separator ("a/b" -> "b", "b" -> "b").
std::string_view LastPathElement(std::string_view path, PathSyntax syntax = kNativePathSyntax);

}  // namespace base

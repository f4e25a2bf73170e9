#pragma once
// Paths in the messages of the configuration files.

#include <string>

namespace config {

// A path as messages show it: a directory name may hold terminal control sequences.
std::string ShownPath(const std::string& path);

}  // namespace config

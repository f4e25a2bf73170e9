#pragma once
// Bounds on the YAML files vantyx reads. vantyx.yml arrives with cloned repositories, so
// it is outside input: a huge or deeply nested file must be refused before the YAML
// parser (which recurses per level and holds every node) spends memory and stack on it.

#include <cstddef>
#include <string_view>

#include "base/error.h"

namespace config {

inline constexpr size_t kMaxFileBytes = size_t{1} << 20;  // 1 MiB
inline constexpr int kMaxNesting = 64;                    // levels of maps and lists

// The error for a file of more than kMaxFileBytes.
base::Error ErrFileTooLarge();

// An error when serialised text is more than the reader accepts: a file written anyway
// would make every later run fail until it is deleted by hand.
base::Error CheckWritable(std::string_view text);

// An error when the first document of text nests maps and lists deeper than
// kMaxNesting ("yaml: line N: nesting deeper than 64 levels"); syntax errors are left to
// the real parse.
base::Error CheckNesting(std::string_view text);

}  // namespace config

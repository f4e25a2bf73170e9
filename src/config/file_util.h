#pragma once
// Whole-file reading with Go's error texts ("open /x: ...", "read /x: is a directory").

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/error.h"

namespace config {

struct FileContent {
    std::string data;
    int errnum = 0;          // errno of the failure, 0 on success (and for a refused kind)
    base::Error err;         // the failure as a Go-style path error
    bool too_large = false;  // more than max_bytes: data holds only the first max_bytes + 1
};

// Reads at most max_bytes + 1 bytes, so that an oversized file is noticed without being
// held in memory. Nothing is ever waited on: a FIFO is refused, a device is read without
// blocking. With regular_only, devices are refused too.
FileContent ReadWholeFile(const std::string& path, size_t max_bytes = SIZE_MAX,
                          bool regular_only = false);

// A path as messages show it: a directory name may hold terminal control sequences.
std::string ShownPath(const std::string& path);

}  // namespace config

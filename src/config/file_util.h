#pragma once
// Whole-file reading with Go's error texts ("open /x: ...", "read /x: is a directory").

#include <string>

#include "base/error.h"

namespace config {

struct FileContent {
    std::string data;
    int errnum = 0;   // errno of the failure, 0 on success
    base::Error err;  // the failure as a Go-style path error
};

FileContent ReadWholeFile(const std::string& path);

}  // namespace config

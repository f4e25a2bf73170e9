#pragma once
// Opening files that come with outside directory trees, where a FIFO or a device under an
// expected name must not stall or feed the program.

#include <string>

#include "base/error.h"

namespace sys {

// Opens path read-only when it is a regular file. The open itself does not block (a FIFO
// with no writer would hold it forever); the descriptor returned is in blocking mode
// again. A directory gives "read <path>: is a directory", as reading one would; any other
// kind gives "open <path>: not a regular file". shown_path is the path as messages show
// it.
base::Result<int> OpenRegularFile(const std::string& path, const std::string& shown_path);

}  // namespace sys

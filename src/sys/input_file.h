#pragma once
// Reading a whole file: a configuration or link file, a CA file, the update cache, or an
// input that a user names. Every read is bounded, so that /dev/zero or a runaway pipe ends
// in an error, not in memory exhaustion.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"

#include "sys/files.h"
#include "sys/sys.h"

namespace sys {

// What ReadWholeFile reads besides a regular file.
enum class FileKinds {
    // Nothing else: "open <path>: not a regular file".
    kRegular,
    // A device too (the /dev/null that stands for "nothing"), read without waiting, so
    // that a terminal with nothing typed fails instead of waiting; a FIFO is refused as
    // above.
    kRegularOrDevice,
    // A pipe too (a FIFO, or the /dev/fd/N of a process substitution), read the way
    // standard input is, waiting for its writer; anything else (a device, a socket) is
    // refused: "<path> is a character device, not a file".
    kRegularOrPipe,
};

// The whole file at path, at most max_bytes: a regular file larger than that is not read
// at all, and more arriving from anything else ends the reading; both set too_large. The
// open itself never waits (a FIFO with no writer would hold it forever), so a file is
// known for what it is before anything is read or waited on. A directory gives
// "read <path>: is a directory", as reading one would. Errors name shown_path (escaped)
// and keep their system error number (ErrnoOf).
Input ReadWholeFile(const std::string& path, std::string_view shown_path, size_t max_bytes,
                    FileKinds kinds = FileKinds::kRegular);

}  // namespace sys

#pragma once
// Reading a whole input that a user names: standard input or a file given as an argument.
// Both are bounded, so that /dev/zero or a runaway pipe ends in an error, not in memory
// exhaustion.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"

#include "sys/files.h"
#include "sys/sys.h"

namespace sys {

// Reads the file at path, which must be a regular file or a pipe (a FIFO, or the
// /dev/fd/N of a process substitution); a pipe is read the way standard input is,
// waiting for its writer. Anything else (a directory, /dev/zero, a terminal, a socket)
// is refused before any read. The first open never blocks, so a FIFO or a device is
// known for what it is before anything waits on it.
Input ReadInputFile(const std::string& path, size_t max_bytes);

// Reads f to its end, stopping once more than max_bytes have arrived; size_hint is the
// size expected, if known.
Input ReadLimited(File& f, size_t max_bytes, size_t size_hint = 0);

// Opens path read-only when it is a regular file. The open itself does not block (a FIFO
// with no writer would hold it forever); the file returned blocks on reads again. A directory gives
// "read <path>: is a directory", as reading one would; any other kind gives "open <path>: not a
// regular file". shown_path is the path as messages show it.
base::Result<File> OpenRegularFile(const std::string& path, const std::string& shown_path);

// Opens path read-only without ever waiting on it: a regular file as usual; a device (the
// /dev/null that stands for "nothing") for reads that never block, so that a terminal
// with nothing typed fails instead of waiting; a FIFO is refused like any other kind, as
// OpenRegularFile refuses it.
base::Result<File> OpenWithoutWaiting(const std::string& path, const std::string& shown_path);

}  // namespace sys

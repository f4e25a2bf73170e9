#pragma once
// Inside the implementations only: the descriptor of a File (on Windows, a descriptor of
// the C runtime).

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "sys/files.h"
#include "sys/sys.h"

namespace sys {

struct FileAccess {
    static int Fd(const File& f) { return f.fd_; }
    // Takes ownership of fd; name is what errors show.
    static File Adopt(int fd, std::string name) { return File(fd, std::move(name)); }
};

// A path of the UTF-8 text of the rest of sys as std::filesystem takes it, and such a path
// back as UTF-8 (on Windows, invalid UTF-16 as U+FFFD); neither throws.
std::filesystem::path FsPath(const std::string& path);
std::string FromFsPath(const std::filesystem::path& path);

// errno after a failed read or write on fd. The Windows C runtime reports a pipe whose
// other end has gone as EINVAL; this gives EPIPE there, as POSIX does.
int DescriptorErrno(int fd);

// fsync(2), or on macOS what reaches the disk itself (F_FULLFSYNC): 0 or errno. POSIX only.
int SyncToDisk(int fd);

// A line typed at the console fd, read as the console's UTF-16 and given as UTF-8 with "\n"
// at its end; nothing when fd is not a console (always on POSIX systems, whose terminals
// pass bytes).
std::optional<Line> ReadConsoleLine(int fd);

// Reads fd to its end in large blocks, stopping once more than max_bytes have arrived.
// name is the path used in a read error; size_hint, the size expected, if known.
Input ReadFdLimited(int fd, size_t max_bytes, std::string_view name, size_t size_hint = 0);

}  // namespace sys

#pragma once
// What the tests can make of the file system beyond plain files and directories, per
// system: permission bits, FIFOs, symbolic links, names of any bytes.
// A case that needs what the system lacks is left out there.

#include <memory>
#include <string>

namespace testkit {

// Whether files keep POSIX permission bits (Windows has none; they are not emulated).
extern const bool kFileModes;
// Whether the tests can make symbolic links (on Windows that takes a privilege).
extern const bool kSymlinks;
// Whether there are FIFOs (MakeFifo).
extern const bool kFifos;

// The process's umask, left as it was; 0 where there is none.
unsigned CurrentUmask();

// Makes a FIFO at `path`; false on failure.
bool MakeFifo(const std::string& path);

// Whether a file name may hold any byte but the separator and NUL (POSIX systems; Windows
// names are UTF-16 and refuse controls).
extern const bool kAnyByteNames;

}  // namespace testkit

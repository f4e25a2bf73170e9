#pragma once
// What the tests can make of the file system beyond plain files and directories, per
// system: permission bits, FIFOs, symbolic links, a lock on a directory held by someone else.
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

// An exclusive lock on a directory taken as another process would take it; released when
// the object goes. Null when it could not be taken.
class HeldDirLock {
  public:
    virtual ~HeldDirLock() = default;
};
std::unique_ptr<HeldDirLock> HoldDirLock(const std::string& dir);

}  // namespace testkit

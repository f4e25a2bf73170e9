#pragma once
// Temporary files that must not outlive an interrupted process. While a RemoveOnSignal
// is alive, SIGINT and SIGTERM first remove the files it created and then end the process
// by the signal's default action, as if nobody had caught it.

#include <string>

#include "base/error.h"
#include "sys/files.h"

namespace sys {

struct TempFile {
    std::string path;
    File file;  // named path in errors
};

class RemoveOnSignal {
  public:
    // Catches SIGINT and SIGTERM, except one the process inherited as ignored (background
    // jobs of a non-interactive shell), which stays ignored. One guard at a time.
    RemoveOnSignal();
    ~RemoveOnSignal();
    RemoveOnSignal(const RemoveOnSignal&) = delete;
    RemoveOnSignal& operator=(const RemoveOnSignal&) = delete;

    // Creates a new file <dir>/<prefix><random> (mode 0600, never an existing file or a
    // link), opened for writing, and names it for removal. A signal that
    // arrives while the file is being created waits until it is named, so no file can
    // slip through. At most kMaxPaths files.
    base::Result<TempFile> CreateTemp(const std::string& dir, const std::string& prefix);

    static constexpr int kMaxPaths = 4;
};

}  // namespace sys

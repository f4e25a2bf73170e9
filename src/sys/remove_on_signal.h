#pragma once
// Temporary files that must not outlive an interrupted process. While a RemoveOnSignal
// is alive, a signal whose default action ends the process (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, ...; on Windows the console's control events) first
// removes the files it names and then ends the process by the signal's default action, as
// if nobody had caught it. A program fault (SIGSEGV, SIGABRT, ...) is left alone.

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
    // Catches those signals, except one the process inherited as ignored (SIGINT of a
    // background job of a non-interactive shell), which stays ignored. One guard at a time.
    RemoveOnSignal();
    ~RemoveOnSignal();
    RemoveOnSignal(const RemoveOnSignal&) = delete;
    RemoveOnSignal& operator=(const RemoveOnSignal&) = delete;

    // Creates a new file <dir>/<prefix><random> (mode 0600, never an existing file or a
    // link), opened for writing, and names it for removal. A signal that
    // arrives while the file is being created waits until it is named, so no file can
    // slip through. At most kMaxPaths files.
    base::Result<TempFile> CreateTemp(const std::string& dir, const std::string& prefix);

    // Names a file made otherwise (a lock file, which has a fixed name) for removal; the
    // caller removes it itself once this guard is gone. Nothing when path is empty or
    // kMaxPaths are named.
    void Track(const std::string& path);

    static constexpr int kMaxPaths = 4;
};

}  // namespace sys

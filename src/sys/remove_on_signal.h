#pragma once
// Temporary files that must not outlive an interrupted process. While a RemoveOnSignal
// is alive, SIGINT and SIGTERM first remove the files it names and then end the process
// by the signal's default action, as if nobody had caught it.

#include <string>

namespace sys {

class RemoveOnSignal {
  public:
    // Catches SIGINT and SIGTERM, except one the process inherited as ignored (background
    // jobs of a non-interactive shell), which stays ignored. One guard at a time.
    RemoveOnSignal();
    ~RemoveOnSignal();
    RemoveOnSignal(const RemoveOnSignal&) = delete;
    RemoveOnSignal& operator=(const RemoveOnSignal&) = delete;

    // Names one more file to remove (at most kMaxPaths; paths of PATH_MAX bytes or more
    // are not kept). Files that are gone by then are ignored.
    void Add(const std::string& path);

    static constexpr int kMaxPaths = 4;
};

}  // namespace sys

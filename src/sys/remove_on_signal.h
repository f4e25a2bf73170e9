#pragma once
// Temporary files that must not outlive the process. A temporary file is named here while
// it exists under its temporary name; when the process ends by a signal whose default
// action ends it (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, ..., while a
// handler of this file is in place; on Windows the console's control events) or through
// ExitRemovingTemps, every file still named is removed first. A program fault (SIGSEGV,
// SIGABRT, ...) is left alone. The names live in a process-wide table that any thread may
// use.

#include <string>
#include <string_view>

#include "base/error.h"
#include "sys/files.h"

namespace sys {

// The naming of one temporary file; the name is forgotten when this goes (by then the file
// has been renamed or removed).
class TempName {
  public:
    TempName() = default;
    ~TempName() { Forget(); }
    TempName(TempName&& other) noexcept : slot_(other.slot_) { other.slot_ = -1; }
    TempName& operator=(TempName&& other) noexcept;
    TempName(const TempName&) = delete;
    TempName& operator=(const TempName&) = delete;

    void Forget();

  private:
    friend struct TempNames;
    int slot_ = -1;
};

struct TempFile {
    std::string path;
    File file;  // named path in errors
    TempName name;
};

// Creates a new file <dir>/<prefix><random><suffix> (mode 0600, never an existing file or
// a link), open for reading and writing, and names it for removal. A signal that arrives
// while the file is being created waits until it is named, so no file can slip through;
// once the process has begun to end, no file is created. Errors read
// "open <dir>/<name>: ...".
base::Result<TempFile> CreateTemp(const std::string& dir, std::string_view prefix,
                                  std::string_view suffix);

// Puts in place, for the rest of the process, the handlers of those signals that remove
// the named files and then end the process by the signal's default action, as if
// nobody had caught it. A signal the process inherited as ignored (background jobs of a
// non-interactive shell) stays ignored. Call it while the process has one thread.
void RemoveTempsWhenKilled();

// std::_Exit(code) once every named file is removed: for an end that does not wait for a
// thread that may be writing one. A file being created meanwhile is waited for briefly.
[[noreturn]] void ExitRemovingTemps(int code);

// Ends the process by sig's default action once every named file is removed; on Windows,
// SIGINT ends it as Ctrl-C ends a console program.
[[noreturn]] void EndBySignalRemovingTemps(int sig);

// Handlers as RemoveTempsWhenKilled puts them, for as long as the guard lives (the
// earlier ones come back after it); the files it creates stay named as long as it lives.
// One guard at a time.
class RemoveOnSignal {
  public:
    RemoveOnSignal();
    ~RemoveOnSignal();
    RemoveOnSignal(const RemoveOnSignal&) = delete;
    RemoveOnSignal& operator=(const RemoveOnSignal&) = delete;

    // CreateTemp(dir, prefix, ""), the name kept by the guard. At most kMaxPaths files.
    base::Result<TempFile> CreateTemp(const std::string& dir, const std::string& prefix);

    // Names a file made otherwise (a lock file, which has a fixed name) for removal, as
    // long as the guard lives; the caller removes it itself once the guard is gone.
    // Nothing when path is empty or kMaxPaths are named.
    void Track(const std::string& path);

    static constexpr int kMaxPaths = 4;

  private:
    TempName names_[kMaxPaths];
    int count_ = 0;
};

}  // namespace sys

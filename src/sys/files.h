#pragma once
// Files as the rest of vantyx sees them: paths are UTF-8 text, an open file is a File that
// closes itself, and failures are errors reading like Go's *PathError ("open /x/y:
// permission denied"). The POSIX implementation is files_posix.cpp.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace sys {

// "<op> <path>: <reason>" (without path, "<op>: <reason>") for a system error number, the
// reason in lower case as Go prints it. ErrnoOf gives the number back.
base::Error ErrnoError(std::string_view op, std::string_view path, int err);

// The system error number behind err (or anything it wraps); 0 when there is none.
int ErrnoOf(const base::Error& err);

enum class FileType { kRegular, kDirectory, kSymlink, kFifo, kCharDevice, kBlockDevice, kSocket };

struct FileInfo {
    FileType type = FileType::kRegular;
    uint64_t size = 0;
    bool executable = false;  // some execute permission bit is set
};

// What path names, following symbolic links. Errors name shown_path ("stat <shown_path>").
base::Result<FileInfo> Stat(const std::string& path, std::string_view shown_path);

// An open file, closed when the File goes away.
class File {
  public:
    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens path for reading; errors and later failures name shown_path.
    static base::Result<File> OpenRead(const std::string& path, std::string_view shown_path);
    // Opens path for writing, created with perm (subject to the umask) or truncated.
    static base::Result<File> Create(const std::string& path, unsigned perm);

    bool IsOpen() const { return fd_ >= 0; }
    // The name errors use.
    const std::string& name() const { return name_; }

    // Up to size bytes into buf; 0 at the end of the file.
    base::Result<size_t> Read(char* buf, size_t size);
    base::Error WriteAll(std::string_view data);
    // Makes what was written durable.
    base::Error Sync();
    // Sets the permission bits (not subject to the umask).
    base::Error SetPerm(unsigned perm);
    base::Result<FileInfo> Info() const;
    // Closes the file now, reporting a failure the destructor would swallow.
    base::Error Close();

  private:
    friend struct FileAccess;
    File(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
    int fd_ = -1;
    std::string name_;
};

// Whether a rename may replace the file of a running executable. Windows refuses (it
// allows renaming that file away, not replacing or removing it).
extern const bool kCanReplaceRunningExecutable;

// unlink(2); a missing file is no error.
void RemoveQuietly(const std::string& path);
// Gives the file at from the second name to (a hard link); errors name both.
base::Error Link(const std::string& from, const std::string& to);
// Sets the permission bits of the file at path (not subject to the umask); on Windows only
// the owner's write bit counts (a file without it is read-only).
base::Error Chmod(const std::string& path, unsigned perm);
// Renames from to to, replacing to; "rename <from> <to>: ..." on failure.
base::Error Rename(const std::string& from, const std::string& to);
// The absolute path of path with every symbolic link resolved ("lstat <path>: ..." when a
// component is missing).
base::Result<std::string> RealPath(const std::string& path);

// An exclusive lock on a directory, held until the lock goes away. Another process (or
// another lock in this one) that asks meanwhile gets busy == true.
class DirLock {
  public:
    static base::Result<DirLock> TryLock(const std::string& dir, bool* busy);
    DirLock(DirLock&&) = default;

  private:
    explicit DirLock(File f) : dir_(std::move(f)) {}
    File dir_;
};

// The running executable's path as the system reports it.
base::Result<std::string> ExecutablePath();

// The home directory recorded for the current user in the account database; empty when
// there is none.
std::string AccountHome();

class Env;
// The directory for temporary files, as Go's os.TempDir: $TMPDIR or /tmp on POSIX systems;
// %TMP%, %TEMP%, %USERPROFILE% or the Windows directory on Windows.
std::string TempDir(const Env& env);

}  // namespace sys

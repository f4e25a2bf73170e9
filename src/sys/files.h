#pragma once
// Files as the rest of vantyx sees them: paths are UTF-8 text, an open file is a File that
// closes itself, and failures are errors reading like Go's *PathError ("open /x/y:
// permission denied"). The POSIX implementation is files_posix.cpp.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace sys {

// "<op> <path>: <reason>" (without path, "<op>: <reason>") for a system error number, the
// reason in lower case as Go prints it, and the path escaped as base::ShownPath shows it:
// every error of this layer names its paths escaped. ErrnoOf gives the number back.
base::Error ErrnoError(std::string_view op, std::string_view path, int err);

// The system error number behind err (or anything it wraps); 0 when there is none.
int ErrnoOf(const base::Error& err);

enum class FileType { kRegular, kDirectory, kSymlink, kFifo, kCharDevice, kBlockDevice, kSocket };

// The last member ends at the end: with tail padding, libc++ 16's std::expected would keep
// its has-value flag there, and copying a FileInfo into a Result would overwrite it.
struct FileInfo {
    FileType type = FileType::kRegular;
    bool executable = false;  // some execute permission bit is set
    uint64_t size = 0;
};
static_assert(offsetof(FileInfo, size) + sizeof(FileInfo::size) == sizeof(FileInfo));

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

    // The name errors use.
    const std::string& name() const { return name_; }

    // Up to size bytes into buf; 0 at the end of the file.
    base::Result<size_t> Read(char* buf, size_t size);
    // Moves the file offset as lseek(2) does (whence SEEK_SET, SEEK_CUR or SEEK_END);
    // returns the new offset.
    base::Result<int64_t> Seek(int64_t offset, int whence);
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

// Where the system keeps its own records (Host::SystemRoot of the real host): "/" on POSIX
// systems, "" on Windows, which keeps none that vantyx reads.
extern const char* const kSystemRoot;

// unlink(2); a missing file is no error.
void RemoveQuietly(const std::string& path);
// Removes the file (or empty directory) at path as remove(3) does; "remove <path>: ..."
// on failure.
base::Error Remove(const std::string& path);
// Gives the file at from the second name to (a hard link); errors name both.
base::Error Link(const std::string& from, const std::string& to);
// Sets the permission bits of the file at path (not subject to the umask); on Windows only
// the owner's write bit counts (a file without it is read-only).
base::Error Chmod(const std::string& path, unsigned perm);
// Renames from to to, replacing to; "rename <from> <to>: ..." on failure.
base::Error Rename(const std::string& from, const std::string& to);
// The paths of the entries of the directory at dir (not "." and ".."): dir as given, a
// separator unless it ends in one, and the entry's name; in the order the system lists
// them. A failure to open or to read the directory is an error ("open <dir>: ...",
// "readdirent <dir>: ...").
base::Result<std::vector<std::string>> ListDir(const std::string& dir);

// The absolute path of path with every symbolic link resolved ("lstat <path>: ..." when a
// component is missing).
base::Result<std::string> RealPath(const std::string& path);

// An exclusive lock among the processes that replace the file at target, held until the
// lock goes away; another process (or another lock in this one) that asks meanwhile is
// refused. Nobody but target's replacers may hold it, or any local user could keep them
// waiting:
// - POSIX: a lock file beside target (target + ".lock"), created 0600 so that only its
//   owner (and root) can open it, flock(2)ed, and removed when the lock goes. A lock file
//   that is not a regular file of the current user is refused, never followed or used.
// - Windows: target's directory, opened for listing without sharing listing.
class ReplaceLock {
  public:
    enum class Refusal {
        kNone,
        kBusy,     // someone holds it
        kForeign,  // the lock file belongs to another user or is no regular file
    };
    // why tells the two refusals from other failures (kNone).
    static base::Result<ReplaceLock> TryLock(const std::string& target, Refusal* why);
    ReplaceLock(ReplaceLock&& other) noexcept = default;
    ReplaceLock& operator=(ReplaceLock&&) = delete;
    ~ReplaceLock();

    // The lock file; empty where there is none (Windows).
    const std::string& path() const { return path_; }

  private:
    ReplaceLock(File f, std::string path) : file_(std::move(f)), path_(std::move(path)) {}
    File file_;
    std::string path_;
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

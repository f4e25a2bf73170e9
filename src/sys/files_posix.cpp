/*
 * Implements the file layer with direct POSIX calls, along with the replace lock and the lookups
 * of the executable, home and temporary directories. Opened descriptors are close-on-exec and go
 * straight into a File, so early returns close them. Most failures become errors through
 * ErrnoError, and errno has to be read before another call can change it. ReplaceLock relies on
 * its File member as well: the lock lasts as long as that descriptor is open.
 */
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "base/sanitize.h"
#include "sys/files.h"
#include "sys/posix_fd.h"
#include "sys/sys.h"

namespace sys {
namespace {

// Shared by Stat and File::Info, so both classify alike; a mode that matches none of the tests
// counts as regular.
FileInfo InfoOf(const struct stat& st) {
    FileInfo info;
    const mode_t m = st.st_mode;
    info.type = S_ISDIR(m)    ? FileType::kDirectory
                : S_ISLNK(m)  ? FileType::kSymlink
                : S_ISFIFO(m) ? FileType::kFifo
                : S_ISCHR(m)  ? FileType::kCharDevice
                : S_ISBLK(m)  ? FileType::kBlockDevice
                : S_ISSOCK(m) ? FileType::kSocket
                              : FileType::kRegular;
    info.size = static_cast<uint64_t>(st.st_size);
    // One execute bit of owner, group or others is enough: 0644 & 0111 is 0, while 0744 & 0111 is
    // 0100.
    info.executable = (m & 0111) != 0;
    return info;
}

}  // namespace

// Paths are plain bytes here, so this and FromFsPath convert nothing.
std::filesystem::path FsPath(const std::string& path) {
    return std::filesystem::path(path);
}

std::string FromFsPath(const std::filesystem::path& path) {
    return path.native();
}

// Because links are followed, a link whose target is gone fails as missing.
base::Result<FileInfo> Stat(const std::string& path, std::string_view shown_path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return base::Fail(ErrnoError("stat", shown_path, errno));
    return InfoOf(st);
}

base::Result<File> File::OpenRead(const std::string& path, std::string_view shown_path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return base::Fail(ErrnoError("open", shown_path, errno));
    return File(fd, std::string(shown_path));
}

// perm matters only when the file is created: 0666 under umask 022 gives 0644, while an existing
// file keeps its bits. The old content is gone as soon as the open succeeds.
base::Result<File> File::Create(const std::string& path, unsigned perm) {
    int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(perm));
    if (fd < 0) return base::Fail(ErrnoError("open", path, errno));
    return File(fd, path);
}

// Returns the error number itself, 0 on success, so callers need not look at errno.
int SyncToDisk(int fd) {
#if defined(__APPLE__)
    // fsync(2) there leaves the data in the drive's own cache; F_FULLFSYNC flushes that too.
    // File systems that cannot (some network ones) get the plain fsync.
    if (::fcntl(fd, F_FULLFSYNC) == 0) return 0;
#endif
    return ::fsync(fd) == 0 ? 0 : errno;
}

base::Error File::Sync() {
    if (int err = SyncToDisk(fd_); err != 0) return ErrnoError("sync", name_, err);
    return {};
}

base::Error File::SetPerm(unsigned perm) {
    if (::fchmod(fd_, static_cast<mode_t>(perm)) != 0) return ErrnoError("chmod", name_, errno);
    return {};
}

base::Result<FileInfo> File::Info() const {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return base::Fail(ErrnoError("stat", name_, errno));
    return InfoOf(st);
}

// A rename only changes which file the name refers to; the running process keeps using the old
// one.
const bool kCanReplaceRunningExecutable = true;
const char* const kSystemRoot = "/";

// Drops every failure, not only a missing file, and may change errno, so save errno first if it is
// still needed.
void RemoveQuietly(const std::string& path) {
    ::unlink(path.c_str());
}

base::Error Remove(const std::string& path) {
    if (std::remove(path.c_str()) != 0) return ErrnoError("remove", path, errno);
    return {};
}

// Unlike Rename, this fails when the second name already exists.
base::Error Link(const std::string& from, const std::string& to) {
    if (::link(from.c_str(), to.c_str()) != 0) return ErrnoError("link", from + " " + to, errno);
    return {};
}

base::Error Chmod(const std::string& path, unsigned perm) {
    if (::chmod(path.c_str(), static_cast<mode_t>(perm)) != 0)
        return ErrnoError("chmod", path, errno);
    return {};
}

// Works only within one file system, so a temporary file must be on the same one as its target.
base::Error Rename(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0)
        return ErrnoError("rename", from + " " + to, errno);
    return {};
}

base::Result<std::string> RealPath(const std::string& path) {
    // realpath needs room for PATH_MAX bytes in a buffer supplied by the caller.
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr)
        return base::Fail(ErrnoError("lstat", path, errno));
    return std::string(resolved);
}

base::Result<int64_t> File::Seek(int64_t offset, int whence) {
    const off_t at = ::lseek(fd_, static_cast<off_t>(offset), whence);
    if (at < 0) return base::Fail(ErrnoError("seek", name_, errno));
    return static_cast<int64_t>(at);
}

namespace {

// Inode numbers are unique only within one device, so both fields must match.
bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

// Opens or creates the lock file, checks its type and owner, locks it without waiting, then
// confirms that the name still leads to the locked file. Only that last check failing leads to
// another attempt.
base::Result<ReplaceLock> ReplaceLock::TryLock(const std::string& target, Refusal* why) {
    *why = Refusal::kNone;
    const std::string path = target + ".lock";
    const auto foreign = [&](std::string_view what) {
        *why = Refusal::kForeign;
        return base::Fail("lock file " + base::ShownPath(path) + " " + std::string(what));
    };
    // A holder that ends removes the file: whoever opened it meanwhile locks a file
    // without a name, and tries again with the file that the name now gives.
    for (int attempt = 0; attempt < 16; ++attempt) {
        // Never a link, and never a wait on a FIFO planted there.
        const int fd =
            ::open(path.c_str(),
                   O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
        if (fd < 0) {
            // Saved because the lstat below may overwrite errno.
            const int err = errno;
            struct stat st;
            // O_NOFOLLOW reports a link as ELOOP, and O_CREAT reports a directory as EISDIR.
            if (err == ELOOP || err == EISDIR) return foreign("is not a regular file");
            // EACCES may also come from the directory, so the file's owner is checked before it is
            // called foreign.
            if (err == EACCES && ::lstat(path.c_str(), &st) == 0 && st.st_uid != ::geteuid())
                return foreign("belongs to another user");
            return base::Fail(ErrnoError("open", path, err));
        }
        // From here f owns the descriptor: each return without a lock, and each new attempt,
        // closes it and so drops any lock taken.
        File f = FileAccess::Adopt(fd, path);
        struct stat st;
        if (::fstat(fd, &st) != 0) return base::Fail(ErrnoError("stat", path, errno));
        if (!S_ISREG(st.st_mode)) return foreign("is not a regular file");
        // Opening proves nothing about ownership: root can open anyone's file, and another user's
        // may have open permissions.
        if (st.st_uid != ::geteuid()) return foreign("belongs to another user");
        // A file of ours that others may open (made by hand): they could hold it.
        if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0600) != 0)
            return base::Fail(ErrnoError("chmod", path, errno));
        // flock belongs to this particular open, so a second TryLock in the same process is
        // refused too.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK) return base::Fail(ErrnoError("lock", path, errno));
            *why = Refusal::kBusy;
            return base::Fail("busy");
        }
        struct stat named;
        // Say we opened inode 7 and its holder then removed it: our lock on 7 succeeds, but the
        // name is gone or leads to inode 8, which someone else may lock. Returning here with 7
        // would allow two holders.
        if (::lstat(path.c_str(), &named) == 0 && SameFile(named, st))
            return ReplaceLock(std::move(f), path);
    }
    *why = Refusal::kBusy;
    return base::Fail("busy");
}

// The order matters: file_ is closed, and the lock released, only after this body. If the lock
// went first, another process could lock the same file and then lose its name to our unlink,
// letting a third create and lock a new one.
ReplaceLock::~ReplaceLock() {
    if (FileAccess::Fd(file_) < 0) return;  // moved from
    // Removed while still held, and only when the name is still ours.
    struct stat held, named;
    if (::fstat(FileAccess::Fd(file_), &held) == 0 && ::lstat(path_.c_str(), &named) == 0 &&
        SameFile(held, named)) {
        ::unlink(path_.c_str());
    }
}

base::Result<std::string> ExecutablePath() {
#if defined(__APPLE__)
    // The path the program was started by (possibly relative, or through links), resolved
    // as Linux's /proc/self/exe is.
    uint32_t size = 0;
    ::_NSGetExecutablePath(nullptr, &size);
    // The first call fails on purpose, only to store the needed size, which includes the
    // terminating zero; the resize below cuts that off.
    std::string started(size, '\0');
    if (::_NSGetExecutablePath(started.data(), &size) != 0) {
        return base::Fail("cannot get the executable's path");
    }
    started.resize(std::strlen(started.c_str()));
    char* real = ::realpath(started.c_str(), nullptr);
    if (real == nullptr) return base::Fail(ErrnoError("realpath", started, errno));
    std::string path(real);
    std::free(real);
    return path;
#else
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n < 0) return base::Fail(ErrnoError("readlink", "/proc/self/exe", errno));
    // readlink adds no terminating zero, so the length comes from n.
    return std::string(buf, static_cast<size_t>(n));
#endif
}

// Looks up the real user id and does not consult $HOME. The strings in the record point into buf,
// so the directory is copied out before returning.
std::string AccountHome() {
    std::vector<char> buf(16384);
    struct passwd pw;
    struct passwd* found = nullptr;
#if VANTYX_STATIC_LIBC
    // A static executable cannot load the C library's name-service modules (they must be
    // of the exact glibc it was linked with): read the local account file itself.
    FILE* f = std::fopen("/etc/passwd", "re");
    if (f == nullptr) return "";
    const uid_t uid = ::getuid();
    while (::fgetpwent_r(f, &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr) {
        if (found->pw_uid == uid) break;
        // Cleared so that a non-null found after the loop means a match, not merely the last
        // record read.
        found = nullptr;
    }
    std::fclose(f);
    if (found != nullptr && found->pw_dir != nullptr) return std::string(found->pw_dir);
#else
    // A user without a record is not an error to getpwuid_r: it returns 0 and leaves found null,
    // so both are checked.
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
        return std::string(found->pw_dir);
    }
#endif
    return "";
}

// An empty TMPDIR counts as unset.
std::string TempDir(const Env& env) {
    std::string dir = env.Get("TMPDIR");
    return dir.empty() ? "/tmp" : dir;
}

// errno alone is enough here, so the descriptor is ignored; call it before anything else can
// change errno.
int DescriptorErrno(int) {
    return errno;
}

}  // namespace sys

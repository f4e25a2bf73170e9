#include "sys/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "sys/posix_fd.h"
#include "sys/real.h"
#include "sys/remove_on_signal.h"

namespace sys {
namespace {

bool IsDir(const std::string& path, bool follow) {
    struct stat st;
    int rc = follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    return rc == 0 && S_ISDIR(st.st_mode);
}

// The file a chain of symbolic links starting at path ends in; path itself when it is
// no link. A link to a missing file gives that file's path (the write creates it).
base::Result<std::string> ResolveLinks(const std::string& path) {
    std::string cur = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(cur.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return cur;
        std::string target(4096, '\0');
        ssize_t n = ::readlink(cur.c_str(), target.data(), target.size());
        if (n < 0) return std::unexpected(ErrnoError("readlink", cur, errno));
        target.resize(static_cast<size_t>(n));
        if (target.empty()) return std::unexpected(ErrnoError("readlink", cur, ENOENT));
        // Relative to the link's directory as the kernel sees it: no lexical cleaning,
        // which would be wrong for ".." after a linked directory.
        if (target[0] != '/') {
            size_t slash = cur.rfind('/');
            target =
                (slash == std::string::npos ? std::string() : cur.substr(0, slash + 1)) + target;
        }
        cur = std::move(target);
    }
    return std::unexpected(ErrnoError("open", path, ELOOP));
}

// Makes a rename in dir durable.
base::Error SyncDir(const std::string& dir, int injected) {
    int err = injected;
    if (err == 0) {
        int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            err = errno;
        } else {
            err = SyncToDisk(fd);
            ::close(fd);
        }
    }
    // Some file systems cannot sync a directory at all; nothing more can be done there.
    if (err == 0 || err == EINVAL || err == ENOTSUP) return {};
    return ErrnoError("sync", dir, err);
}

}  // namespace

base::Error MkdirAll(const std::string& dir, unsigned perm) {
    struct stat st;
    if (::stat(dir.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return {};
        return ErrnoError("mkdir", dir, ENOTDIR);
    }
    size_t i = dir.size();
    while (i > 0 && dir[i - 1] == '/') --i;
    size_t j = i;
    while (j > 0 && dir[j - 1] != '/') --j;
    if (j > 1) {
        if (base::Error e = MkdirAll(dir.substr(0, j - 1), perm)) return e;
    }
    if (::mkdir(dir.c_str(), static_cast<mode_t>(perm)) != 0) {
        int err = errno;
        // Someone else may have created it meanwhile.
        if (IsDir(dir, false)) return {};
        return ErrnoError("mkdir", dir, err);
    }
    return {};
}

base::Error AtomicWriter::WriteFile(const std::string& link_or_path, std::string_view data,
                                    const AtomicWriteOptions& opts) const {
    std::string path = link_or_path;
    if (opts.follow_symlinks) {
        auto resolved = ResolveLinks(link_or_path);
        if (!resolved) return resolved.error();
        path = std::move(*resolved);
    }
    // A rename would put a regular file in place of a device node (/dev/null named as the
    // configuration) or a FIFO; a directory would fail later, less clearly.
    if (struct stat st; ::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) &&
                        !(S_ISLNK(st.st_mode) && !opts.follow_symlinks)) {
        return NotRegularFileError(path);
    }
    std::string prefix = opts.temp_pattern;
    std::string suffix;
    if (size_t star = prefix.rfind('*'); star != std::string::npos) {
        suffix = prefix.substr(star + 1);
        prefix.resize(star);
    }
    std::string dir = base::DirName(path);
    if (dir.back() != '/') dir += '/';

    // Named for removal until it is renamed: an interrupted save (Ctrl-C, SIGTERM, the end
    // of a run that does not wait for a background write) leaves no temporary file.
    auto temp = CreateTemp(dir, prefix, suffix);
    if (!temp) return temp.error();
    const std::string& tmp = temp->path;
    int fd = FileAccess::Fd(temp->file);

    auto fail = [&](base::Error e) {
        temp->file = File();
        ::unlink(tmp.c_str());
        return e;
    };
    auto chmod = [&]() -> base::Error {
        int err = StepFault("chmod");
        if (err == 0 && ::fchmod(fd, static_cast<mode_t>(opts.perm)) != 0) err = errno;
        return err != 0 ? ErrnoError("chmod", tmp, err) : base::Error();
    };

    if (opts.chmod_before_write) {
        if (base::Error e = chmod()) return fail(e);
    }
    if (int err = StepFault("write")) return fail(ErrnoError("write", tmp, err));
    for (std::string_view rest = data; !rest.empty();) {
        ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(ErrnoError("write", tmp, errno));
        }
        rest.remove_prefix(static_cast<size_t>(n));
    }
    if (!opts.chmod_before_write) {
        if (base::Error e = chmod()) return fail(e);
    }
    // Without the sync a crash soon after the rename can leave an empty file in place of
    // the old one.
    int err = StepFault("sync");
    if (err == 0) err = SyncToDisk(fd);
    if (err != 0) return fail(ErrnoError("sync", tmp, err));

    err = StepFault("close");
    if (base::Error e = temp->file.Close(); e && err == 0) err = ErrnoOf(e);
    if (err != 0) return fail(ErrnoError("close", tmp, err));

    err = StepFault("rename");
    if (err == 0 && ::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
    if (err != 0) return fail(ErrnoError("rename", tmp + " " + path, err));
    return SyncDir(dir, StepFault("syncdir"));
}

}  // namespace sys

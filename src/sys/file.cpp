/*
 * Opens a path without blocking and judges its type on the descriptor, so the file checked is the
 * very one the caller reads, even if the path is replaced in between.
 */
#include "sys/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "sys/real.h"

namespace sys {

base::Result<int> OpenRegularFile(const std::string& path, const std::string& shown_path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return base::Fail(ErrnoError("open", shown_path, errno));
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        // close may overwrite errno, so the fstat reason is saved first.
        int err = errno;
        ::close(fd);
        return base::Fail(ErrnoError("stat", shown_path, err));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        if (S_ISDIR(st.st_mode)) return base::Fail(ErrnoError("read", shown_path, EISDIR));
        return base::Fail("open " + shown_path + ": not a regular file");
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace sys

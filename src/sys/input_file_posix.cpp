#include "sys/input_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/sanitize.h"
#include "sys/posix_fd.h"
#include "sys/real.h"

namespace sys {
namespace {

const char* kindOf(mode_t mode) {
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

Input failed(base::Error err) {
    Input in;
    in.err = std::move(err);
    return in;
}

// ReadFdLimited, or with wait false a read that would wait fails instead.
Input ReadUpTo(int fd, size_t max_bytes, std::string_view name, size_t size_hint, bool wait) {
    Input in;
    in.data.reserve(std::min(size_hint, max_bytes) + 1);
    // A descriptor without blocking (a pipe opened so, or one inherited so) is waited
    // for in poll: a FIFO reads as empty before its writer comes, but polls ready only
    // once there is data or the writer has left.
    const int fl = wait ? ::fcntl(fd, F_GETFL) : -1;
    bool wait_first = fl >= 0 && (fl & O_NONBLOCK) != 0;
    char buf[65536];
    while (in.data.size() <= max_bytes) {
        if (wait_first) {
            pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
            if (::poll(&p, 1, -1) < 0) {
                if (errno == EINTR) continue;
                return failed(ErrnoError("poll", name, errno));
            }
        }
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (wait && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                wait_first = true;
                continue;
            }
            if (errno == EINTR) continue;
            return failed(ErrnoError("read", name, errno));
        }
        if (n == 0) return in;
        in.data.append(buf, static_cast<size_t>(n));
    }
    in.data.resize(max_bytes + 1);
    in.too_large = true;
    return in;
}

}  // namespace

Input ReadFdLimited(int fd, size_t max_bytes, std::string_view name, size_t size_hint) {
    return ReadUpTo(fd, max_bytes, name, size_hint, /*wait=*/true);
}

Input ReadWholeFile(const std::string& path, std::string_view shown_path, size_t max_bytes,
                    FileKinds kinds) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return failed(ErrnoError("open", shown_path, errno));
    // Kept open to the end: what a writer leaves in a FIFO before the first read stays in
    // the pipe (opening again could miss a writer that came and went, and then wait for
    // ever).
    const File open = FileAccess::Adopt(fd, std::string(shown_path));
    struct stat st;
    if (::fstat(fd, &st) != 0) return failed(ErrnoError("stat", shown_path, errno));
    if (S_ISDIR(st.st_mode)) return failed(ErrnoError("read", shown_path, EISDIR));
    if (S_ISREG(st.st_mode)) {
        if (static_cast<unsigned long long>(st.st_size) > max_bytes) {
            Input in;
            in.too_large = true;
            return in;
        }
        // Reads of a regular file never wait.
        return ReadUpTo(fd, max_bytes, shown_path, static_cast<size_t>(st.st_size),
                        /*wait=*/false);
    }
    const bool device = S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode);
    if (kinds == FileKinds::kRegularOrDevice && device)
        return ReadUpTo(fd, max_bytes, shown_path, 0, /*wait=*/false);
    if (kinds == FileKinds::kRegularOrPipe) {
        if (S_ISFIFO(st.st_mode)) return ReadFdLimited(fd, max_bytes, shown_path);
        return failed(base::Error::New(base::ShownPath(shown_path) + " is " + kindOf(st.st_mode) +
                                       ", not a file"));
    }
    return failed(base::Error::New("open " + base::ShownPath(shown_path) + ": not a regular file"));
}

}  // namespace sys

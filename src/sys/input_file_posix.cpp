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

// Closes the descriptor on every way out.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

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

}  // namespace

Input ReadFdLimited(int fd, size_t max_bytes, std::string_view name, size_t size_hint) {
    Input in;
    in.data.reserve(std::min(size_hint, max_bytes) + 1);
    // A descriptor without blocking (a pipe opened so, or one inherited so) is waited
    // for in poll: a FIFO reads as empty before its writer comes, but polls ready only
    // once there is data or the writer has left.
    const int fl = ::fcntl(fd, F_GETFL);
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
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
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

Input ReadInputFile(const std::string& path, size_t max_bytes) {
    const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY;
    Fd probe(::open(path.c_str(), flags | O_NONBLOCK));
    if (probe.get() < 0) return failed(ErrnoError("open", path, errno));
    struct stat st;
    if (::fstat(probe.get(), &st) != 0) return failed(ErrnoError("stat", path, errno));
    if (S_ISDIR(st.st_mode)) return failed(ErrnoError("read", path, EISDIR));
    if (S_ISREG(st.st_mode)) {
        if (static_cast<unsigned long long>(st.st_size) > max_bytes) {
            Input in;
            in.too_large = true;
            return in;
        }
        // A regular file is always ready: the waiting for pipes costs nothing here.
        return ReadFdLimited(probe.get(), max_bytes, path, static_cast<size_t>(st.st_size));
    }
    if (!S_ISFIFO(st.st_mode))
        return failed(
            base::Error::New(base::ShownPath(path) + " is " + kindOf(st.st_mode) + ", not a file"));
    // Read from the descriptor opened above, kept open so that what a writer leaves
    // before the first read stays in the pipe (opening again could miss a writer that
    // came and went, and then wait for ever).
    return ReadFdLimited(probe.get(), max_bytes, path);
}

Input ReadLimited(File& f, size_t max_bytes, size_t size_hint) {
    return ReadFdLimited(FileAccess::Fd(f), max_bytes, f.name(), size_hint);
}

namespace {

base::Result<File> OpenNonBlocking(const std::string& path, const std::string& shown_path,
                                   bool devices) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return base::Fail(ErrnoError("open", shown_path, errno));
    File f = FileAccess::Adopt(fd, shown_path);
    struct stat st;
    if (::fstat(fd, &st) != 0) return base::Fail(ErrnoError("stat", shown_path, errno));
    if (devices && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))) return f;
    if (!S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode)) return base::Fail(ErrnoError("read", shown_path, EISDIR));
        return base::Fail("open " + base::ShownPath(shown_path) + ": not a regular file");
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return f;
}

}  // namespace

base::Result<File> OpenRegularFile(const std::string& path, const std::string& shown_path) {
    return OpenNonBlocking(path, shown_path, /*devices=*/false);
}

base::Result<File> OpenWithoutWaiting(const std::string& path, const std::string& shown_path) {
    return OpenNonBlocking(path, shown_path, /*devices=*/true);
}

}  // namespace sys

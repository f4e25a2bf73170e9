#include "config/file_util.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/sanitize.h"
#include "sys/input_file.h"
#include "sys/real.h"

namespace config {

std::string ShownPath(const std::string& path) {
    return base::Sanitize(path);
}

FileContent ReadWholeFile(const std::string& path, size_t max_bytes, bool regular_only) {
    FileContent fc;
    int fd = -1;
    if (regular_only) {
        auto opened = sys::OpenRegularFile(path, ShownPath(path));
        if (!opened) {
            fc.err = opened.error();
            fc.errnum = errno;
            return fc;
        }
        fd = *opened;
    } else {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            fc.errnum = errno;
            fc.err = sys::ErrnoError("open", ShownPath(path), fc.errnum);
            return fc;
        }
    }
    char buf[65536];
    for (;;) {
        if (fc.data.size() > max_bytes) {
            fc.too_large = true;
            break;
        }
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            fc.errnum = errno;
            fc.err = sys::ErrnoError("read", ShownPath(path), fc.errnum);
            fc.data.clear();
            break;
        }
        if (n == 0) break;
        fc.data.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return fc;
}

}  // namespace config

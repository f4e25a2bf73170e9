#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "base/sanitize.h"
#include "sys/input_file.h"
#include "sys/posix_fd.h"
#include "sys/real.h"
#include "sys/wide_windows.h"

// Windows has no non-blocking opens and no FIFOs in the file system: a named file is a
// regular file, a directory, a device (NUL, CON) or a named pipe (\\.\pipe\x, a path of
// the device namespace), and reads on a pipe simply wait for its writer.

namespace sys {
namespace {

Input failed(base::Error err) {
    Input in;
    in.err = std::move(err);
    return in;
}

}  // namespace

Input ReadFdLimited(int fd, size_t max_bytes, std::string_view name, size_t size_hint) {
    Input in;
    in.data.reserve(std::min(size_hint, max_bytes) + 1);
    char buf[65536];
    while (in.data.size() <= max_bytes) {
        int n = ::_read(fd, buf, sizeof buf);
        if (n < 0) {
            // The writer of a pipe closing its end is the end of the input.
            if (errno == EPIPE) return in;
            return failed(ErrnoError("read", name, errno));
        }
        if (n == 0) return in;
        in.data.append(buf, static_cast<size_t>(n));
    }
    in.data.resize(max_bytes + 1);
    in.too_large = true;
    return in;
}

Input ReadWholeFile(const std::string& path, std::string_view shown_path, size_t max_bytes,
                    FileKinds kinds) {
    const std::string shown = base::ShownPath(shown_path).str();
    auto refused = [&] {
        return failed(base::Error::New(kinds == FileKinds::kRegularOrPipe
                                           ? shown + " is a device, not a file"
                                           : "open " + shown + ": not a regular file"));
    };
    // NUL reads as empty, as /dev/null does; the other devices (a console, a serial port
    // that would wait for a peer) are not opened at all.
    if (IsDeviceName(path)) {
        if (kinds != FileKinds::kRegularOrDevice) return refused();
        if (!IsNullDevice(path))
            return failed(base::Error::New("open " + shown + ": is a device, not a file"));
    }
    const std::wstring wide = Widen(path);
    struct _stat64 st;
    if (::_wstat64(wide.c_str(), &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFDIR)
        return failed(ErrnoError("read", shown, EISDIR));
    int fd = ::_wopen(wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) return failed(ErrnoError("open", shown, errno));
    const File open = FileAccess::Adopt(fd, shown);
    if (::_fstat64(fd, &st) != 0) return failed(ErrnoError("stat", shown, errno));
    const unsigned type = st.st_mode & _S_IFMT;
    if (type == _S_IFREG) {
        if (static_cast<unsigned long long>(st.st_size) > max_bytes) {
            Input in;
            in.too_large = true;
            return in;
        }
        return ReadFdLimited(fd, max_bytes, shown, static_cast<size_t>(st.st_size));
    }
    if ((kinds == FileKinds::kRegularOrPipe && type == _S_IFIFO) ||
        (kinds == FileKinds::kRegularOrDevice && type == _S_IFCHR))
        return ReadFdLimited(fd, max_bytes, shown);
    return refused();
}

}  // namespace sys

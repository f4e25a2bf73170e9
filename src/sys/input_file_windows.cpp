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
// regular file, a directory, a device (NUL, CON) or a named pipe (\\.\pipe\x), and reads
// on a pipe simply wait for its writer.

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

Input ReadInputFile(const std::string& path, size_t max_bytes) {
    if (IsDeviceName(path)) return failed(base::Error::New(path + " is a device, not a file"));
    int fd = ::_wopen(Widen(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) {
        // A directory cannot be opened as a file.
        struct _stat64 st;
        if (errno == EACCES && ::_wstat64(Widen(path).c_str(), &st) == 0 &&
            (st.st_mode & _S_IFMT) == _S_IFDIR)
            return failed(ErrnoError("read", path, EISDIR));
        return failed(ErrnoError("open", path, errno));
    }
    File f = FileAccess::Adopt(fd, path);
    struct _stat64 st;
    if (::_fstat64(fd, &st) != 0) return failed(ErrnoError("stat", path, errno));
    const unsigned type = st.st_mode & _S_IFMT;
    if (type == _S_IFREG) {
        if (static_cast<unsigned long long>(st.st_size) > max_bytes) {
            Input in;
            in.too_large = true;
            return in;
        }
        return ReadFdLimited(fd, max_bytes, path, static_cast<size_t>(st.st_size));
    }
    if (type != _S_IFIFO)
        return failed(base::Error::New(base::ShownPath(path) + " is a device, not a file"));
    return ReadFdLimited(fd, max_bytes, path);
}

Input ReadLimited(File& f, size_t max_bytes, size_t size_hint) {
    return ReadFdLimited(FileAccess::Fd(f), max_bytes, f.name(), size_hint);
}

base::Result<File> OpenRegularFile(const std::string& path, const std::string& shown_path) {
    if (IsDeviceName(path)) return base::Fail("open " + shown_path + ": not a regular file");
    const std::wstring wide = Widen(path);
    struct _stat64 st;
    if (::_wstat64(wide.c_str(), &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFDIR)
        return base::Fail(ErrnoError("read", shown_path, EISDIR));
    int fd = ::_wopen(wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) return base::Fail(ErrnoError("open", shown_path, errno));
    File f = FileAccess::Adopt(fd, shown_path);
    if (::_fstat64(fd, &st) != 0) return base::Fail(ErrnoError("stat", shown_path, errno));
    if ((st.st_mode & _S_IFMT) != _S_IFREG)
        return base::Fail("open " + base::ShownPath(shown_path) + ": not a regular file");
    return f;
}

base::Result<File> OpenWithoutWaiting(const std::string& path, const std::string& shown_path) {
    // NUL reads as empty, as /dev/null does; the other devices (a console, a serial port
    // that would wait for a peer) are not read at all.
    if (IsDeviceName(path) && !IsNullDevice(path))
        return base::Fail("open " + shown_path + ": is a device, not a file");
    const std::wstring wide = Widen(path);
    struct _stat64 st;
    if (::_wstat64(wide.c_str(), &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFDIR)
        return base::Fail(ErrnoError("read", shown_path, EISDIR));
    return File::OpenRead(path, shown_path);
}

}  // namespace sys

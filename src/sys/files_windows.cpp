#include <fcntl.h>
#include <io.h>
#include <shlobj.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "base/path.h"
#include "sys/files.h"
#include "sys/posix_fd.h"
#include "sys/sys.h"
#include "sys/wide_windows.h"

// Files are C runtime descriptors over Windows handles, opened in binary mode and not
// inherited by child processes. Permission bits do not exist on Windows: the modes asked
// for are not emulated.

namespace sys {
namespace {

FileInfo InfoOf(const struct _stat64& st) {
    FileInfo info;
    const unsigned m = st.st_mode;
    info.type = (m & _S_IFMT) == _S_IFDIR   ? FileType::kDirectory
                : (m & _S_IFMT) == _S_IFIFO ? FileType::kFifo
                : (m & _S_IFMT) == _S_IFCHR ? FileType::kCharDevice
                                            : FileType::kRegular;
    info.size = static_cast<uint64_t>(st.st_size);
    info.executable = (m & _S_IEXEC) != 0;
    return info;
}

base::Error LastError(std::string_view op, std::string_view path) {
    return ErrnoError(op, path, ErrnoOfWin32(::GetLastError()));
}

}  // namespace

std::filesystem::path FsPath(const std::string& path) {
    return std::filesystem::path(Widen(path));
}

std::string FromFsPath(const std::filesystem::path& path) {
    return Narrow(path.native());
}

base::Result<FileInfo> Stat(const std::string& path, std::string_view shown_path) {
    // Told by the name alone: opening a serial port to look at it could wait forever.
    if (IsDeviceName(path)) {
        FileInfo info;
        info.type = FileType::kCharDevice;
        return info;
    }
    struct _stat64 st;
    if (::_wstat64(Widen(path).c_str(), &st) != 0)
        return base::Fail(ErrnoError("stat", shown_path, errno));
    return InfoOf(st);
}

base::Result<File> File::OpenRead(const std::string& path, std::string_view shown_path) {
    int fd = ::_wopen(Widen(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) return base::Fail(ErrnoError("open", shown_path, errno));
    return File(fd, std::string(shown_path));
}

base::Result<File> File::Create(const std::string& path, unsigned) {
    int fd =
        ::_wopen(Widen(path).c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                 _S_IREAD | _S_IWRITE);
    if (fd < 0) return base::Fail(ErrnoError("open", path, errno));
    return File(fd, path);
}

base::Error File::Sync() {
    if (::_commit(fd_) != 0) return ErrnoError("sync", name_, errno);
    return {};
}

base::Error File::SetPerm(unsigned) {
    return {};
}

base::Result<FileInfo> File::Info() const {
    struct _stat64 st;
    if (::_fstat64(fd_, &st) != 0) return base::Fail(ErrnoError("stat", name_, errno));
    return InfoOf(st);
}

const bool kCanReplaceRunningExecutable = false;
const char* const kSystemRoot = "";

void RemoveQuietly(const std::string& path) {
    const std::wstring wide = Widen(path);
    if (::DeleteFileW(wide.c_str()) || ::GetLastError() != ERROR_ACCESS_DENIED) return;
    // DeleteFile refuses a read-only file (attrib +r): take the attribute off and retry.
    const DWORD attrs = ::GetFileAttributesW(wide.c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY) &&
        ::SetFileAttributesW(wide.c_str(), attrs & ~FILE_ATTRIBUTE_READONLY))
        ::DeleteFileW(wide.c_str());
}

base::Error Remove(const std::string& path) {
    if (::_wremove(Widen(path).c_str()) != 0) return ErrnoError("remove", path, errno);
    return {};
}

base::Error Link(const std::string& from, const std::string& to) {
    if (!::CreateHardLinkW(Widen(to).c_str(), Widen(from).c_str(), nullptr))
        return LastError("link", from + " " + to);
    return {};
}

base::Error Chmod(const std::string& path, unsigned perm) {
    const int mode = _S_IREAD | ((perm & 0200) != 0 ? _S_IWRITE : 0);
    if (::_wchmod(Widen(path).c_str(), mode) != 0) return ErrnoError("chmod", path, errno);
    return {};
}

base::Error Rename(const std::string& from, const std::string& to) {
    // Replaces to in one step, and returns only once the new name is on disk.
    if (::MoveFileExW(Widen(from).c_str(), Widen(to).c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return {};
    const DWORD code = ::GetLastError();
    // A directory in the way is refused as "access denied"; say what it is, as POSIX does.
    const DWORD attrs = ::GetFileAttributesW(Widen(to).c_str());
    if (code == ERROR_ACCESS_DENIED && attrs != INVALID_FILE_ATTRIBUTES &&
        (attrs & FILE_ATTRIBUTE_DIRECTORY) &&
        !(::GetFileAttributesW(Widen(from).c_str()) & FILE_ATTRIBUTE_DIRECTORY))
        return ErrnoError("rename", from + " " + to, EISDIR);
    return ErrnoError("rename", from + " " + to, ErrnoOfWin32(code));
}

base::Result<std::string> RealPath(const std::string& path) {
    HANDLE h = ::CreateFileW(Widen(path).c_str(), 0,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return base::Fail(LastError("lstat", path));
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = ::GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) {
            base::Error e = LastError("lstat", path);
            ::CloseHandle(h);
            return base::Fail(std::move(e));
        }
        if (n < buf.size()) {
            buf.resize(n);
            break;
        }
        buf.resize(n);
    }
    ::CloseHandle(h);
    // "\\?\C:\x" -> "C:\x"; "\\?\UNC\host\share" -> "\\host\share".
    if (buf.starts_with(L"\\\\?\\UNC\\")) {
        buf.replace(0, 8, L"\\\\");
    } else if (buf.starts_with(L"\\\\?\\")) {
        buf.erase(0, 4);
    }
    return Narrow(buf);
}

base::Result<int64_t> File::Seek(int64_t offset, int whence) {
    const __int64 at = ::_lseeki64(fd_, offset, whence);
    if (at < 0) return base::Fail(ErrnoError("seek", name_, errno));
    return static_cast<int64_t>(at);
}

base::Result<ReplaceLock> ReplaceLock::TryLock(const std::string& target, Refusal* why) {
    *why = Refusal::kNone;
    const std::string dir = base::DirName(target);
    // The directory opened for listing while refusing to share listing: a second such
    // opener is refused until this handle closes (with the process, however it ends).
    // Handles that only traverse the directory (a working directory, the loader's) or
    // write into it are not in the way.
    HANDLE h =
        ::CreateFileW(Widen(dir).c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        if (code != ERROR_SHARING_VIOLATION)
            return base::Fail(ErrnoError("open", dir, ErrnoOfWin32(code)));
        *why = Refusal::kBusy;
        return base::Fail("busy");
    }
    int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY);
    if (fd < 0) {
        ::CloseHandle(h);
        return base::Fail(ErrnoError("open", dir, errno));
    }
    return ReplaceLock(FileAccess::Adopt(fd, dir), "");
}

ReplaceLock::~ReplaceLock() = default;

base::Result<std::string> ExecutablePath() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return base::Fail(LastError("GetModuleFileName", ""));
        if (n < buf.size()) {
            buf.resize(n);
            return Narrow(buf);
        }
        buf.resize(buf.size() * 2);
    }
}

std::string AccountHome() {
    PWSTR dir = nullptr;
    std::string home;
    if (::SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &dir) == S_OK) home = Narrow(dir);
    ::CoTaskMemFree(dir);
    return home;
}

std::string TempDir(const Env& env) {
    for (const char* name : {"TMP", "TEMP", "USERPROFILE"}) {
        std::string dir = env.Get(name);
        if (dir.empty()) continue;
        // "C:\Temp\" names the same directory as "C:\Temp"; a root keeps its separator.
        while (dir.size() > 3 && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
        return dir;
    }
    wchar_t buf[MAX_PATH];
    const UINT n = ::GetWindowsDirectoryW(buf, MAX_PATH);
    return n > 0 && n < MAX_PATH ? Narrow(std::wstring_view(buf, n)) : "C:\\Windows";
}

int DescriptorErrno(int fd) {
    // ERROR_NO_DATA (the reader has gone) has no errno of its own in the C runtime; on a
    // pipe, whose arguments were otherwise valid, EINVAL can only mean that.
    if (errno == EINVAL &&
        ::GetFileType(reinterpret_cast<HANDLE>(::_get_osfhandle(fd))) == FILE_TYPE_PIPE) {
        return EPIPE;
    }
    return errno;
}

}  // namespace sys

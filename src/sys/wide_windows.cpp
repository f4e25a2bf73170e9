/*
 * Converts text between UTF-8 and UTF-16, maps Windows error codes to errno values, creates new
 * files through the wide API and recognises device names from their text alone. CreateNewDeletable
 * reports a failed CreateFileW through ErrnoOfWin32, so its callers can test errno as they would
 * after a C runtime call. IsDeviceName and IsNullDevice share the same two helpers but treat the
 * device namespace in opposite ways. No state is kept between calls.
 */
#include "sys/wide_windows.h"

#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>

namespace sys {

std::wstring Widen(std::string_view utf8) {
    // The API treats a length of 0 as an error, so empty text is answered here.
    if (utf8.empty()) return {};
    const int len = static_cast<int>(utf8.size());
    // The first call only measures. With an explicit length no terminator is counted: the two
    // bytes of "é" give 1 unit, a four-byte emoji gives 2.
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), len, nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), len, out.data(), n);
    return out;
}

std::string Narrow(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int len = static_cast<int>(wide.size());
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), len, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), len, out.data(), n, nullptr, nullptr);
    return out;
}

int ErrnoOfWin32(unsigned long code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        case ERROR_DIR_NOT_EMPTY:
            return ENOTEMPTY;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_INVALID_NAME:
        case ERROR_INVALID_PARAMETER:
            return EINVAL;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA:
            return EPIPE;
        default:
            return EIO;
    }
}

namespace {

// The last element of path without trailing blanks and dots (which Windows drops) and
// without its extensions, upper-cased.
std::string DeviceStem(std::string_view path) {
    const size_t sep = path.find_last_of("/\\:");
    std::string_view name = sep == std::string_view::npos ? path : path.substr(sep + 1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.remove_suffix(1);
    // Cutting at the first dot can expose blanks again, hence the second trim: "dir/nul .tar.gz"
    // goes from "nul .tar.gz" to "nul " to "nul", and ends as "NUL".
    name = name.substr(0, name.find('.'));
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    std::string stem(name);
    for (char& c : stem)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return stem;
}

// \\.\COM1 and the like.
bool InDeviceNamespace(std::string_view path) {
    return path.starts_with("\\\\.\\") || path.starts_with("//./");
}

}  // namespace

// CREATE_NEW turns an existing path into EEXIST, the value on which CreateTemp tries another name.
int CreateNewDeletable(const std::wstring& path) {
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        errno = ErrnoOfWin32(::GetLastError());
        return -1;
    }
    // On success the descriptor owns the handle, and closing it closes both; the handle is closed
    // by hand only when no descriptor was made.
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), 0);
    if (fd < 0) {
        ::CloseHandle(h);
        errno = EMFILE;
    }
    return fd;
}

bool IsDeviceName(std::string_view path) {
    if (InDeviceNamespace(path)) return true;
    const std::string stem = DeviceStem(path);
    if (stem == "NUL" || stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "CONIN$" ||
        stem == "CONOUT$")
        return true;
    // The length check keeps longer names out: "COM1" matches, "COM10" and "COM0" do not.
    return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
           stem[3] >= '1' && stem[3] <= '9';
}

bool IsNullDevice(std::string_view path) {
    // A path such as \\.\NUL has the stem "NUL" too, so the prefix has to be ruled out separately.
    return !InDeviceNamespace(path) && DeviceStem(path) == "NUL";
}

}  // namespace sys

#pragma once
// Inside the Windows implementation only: UTF-8 text as the wide (UTF-16) strings of the
// Windows API, and Windows error codes as the error numbers the rest of sys reports.

#include <string>
#include <string_view>

namespace sys {

// MultiByteToWideChar from UTF-8; invalid sequences become U+FFFD.
std::wstring Widen(std::string_view utf8);
// WideCharToMultiByte to UTF-8.
std::string Narrow(std::wstring_view wide);

// Whether path names one of the devices every folder has (NUL, CON, CONIN$, CONOUT$, PRN,
// AUX, COM1-9, LPT1-9, with any extension, in any letter case) or a path of the device
// namespace (\\.\COM1). Opening a serial port can wait forever; CON reads the console.
bool IsDeviceName(std::string_view path);
// Just NUL, which reads as empty and swallows what is written.
bool IsNullDevice(std::string_view path);

// Creates path, which must not exist, for reading and writing, and returns its C runtime
// descriptor (or -1 with errno set). Others may delete it while it is open: a temporary
// file can then be removed by a Ctrl-C handler or a cleanup that runs before it is closed
// (it goes when its last handle does).
int CreateNewDeletable(const std::wstring& path);

// The errno value closest to a GetLastError() code (EIO for the unknown ones).
int ErrnoOfWin32(unsigned long code);

}  // namespace sys

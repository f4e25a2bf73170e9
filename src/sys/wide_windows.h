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

// The errno value closest to a GetLastError() code (EIO for the unknown ones).
int ErrnoOfWin32(unsigned long code);

}  // namespace sys

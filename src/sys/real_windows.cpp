#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "sys/input_file.h"
#include "sys/posix_fd.h"
#include "sys/real.h"
#include "sys/wide_windows.h"

// The C runtime's own splitting of the wide command line (msvcrt exports it; the MinGW
// start-up code calls it for wmain).
struct CrtStartupInfo {
    int newmode;
};
extern "C" int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** env, int wildcards,
                              CrtStartupInfo* info);

namespace sys {
namespace {

HANDLE HandleOf(int fd) {
    return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

UINT g_saved_output_cp = 0;

void RestoreConsole() {
    if (g_saved_output_cp != 0) ::SetConsoleOutputCP(g_saved_output_cp);
}

}  // namespace

bool IsCharDevice(int fd) {
    // A console. A pipe, a file or NUL has no console mode.
    DWORD mode;
    return ::GetConsoleMode(HandleOf(fd), &mode) != 0;
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    int wargc = 0;
    wchar_t** wargv = nullptr;
    wchar_t** wenv = nullptr;
    CrtStartupInfo info{0};
    if (::__wgetmainargs(&wargc, &wargv, &wenv, 0, &info) != 0 || wargv == nullptr)
        return std::vector<std::string>(argv + 1, argv + argc);
    std::vector<std::string> args;
    for (int i = 1; i < wargc; ++i) args.push_back(Narrow(wargv[i]));
    return args;
}

void OccupyClosedStandardStreams() {
    // The DLLs loaded on first use (crypt32, shell32, ole32) come from the system folder
    // only, never from the executable's folder or the working directory.
    ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    for (int fd = 0; fd <= 2; ++fd) {
        if (::_get_osfhandle(fd) != -1) {
            // Bytes pass as they are: no "\n" to "\r\n" translation, no end at Ctrl-Z.
            ::_setmode(fd, _O_BINARY);
            continue;
        }
        int got = ::_wopen(L"NUL", (fd == 0 ? _O_WRONLY : _O_RDONLY) | _O_BINARY);
        if (got >= 0 && got != fd) ::_close(got);
    }
    // Output is UTF-8: the console shows it so while vantyx runs, and gets its code page
    // back at exit. Colours go through virtual-terminal sequences where the console
    // understands them.
    if (UINT cp = ::GetConsoleOutputCP(); cp != 0 && cp != CP_UTF8) {
        g_saved_output_cp = cp;
        ::SetConsoleOutputCP(CP_UTF8);
        std::atexit(RestoreConsole);
    }
    for (int fd = 1; fd <= 2; ++fd) {
        DWORD mode;
        if (::GetConsoleMode(HandleOf(fd), &mode))
            ::SetConsoleMode(HandleOf(fd), mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
}

std::optional<std::string> RealEnv::Lookup(std::string_view name) const {
    // The wide environment: the narrow one is in the ANSI code page.
    const wchar_t* v = ::_wgetenv(Widen(name).c_str());
    if (v == nullptr) return std::nullopt;
    return Narrow(v);
}

base::Result<std::string> RealWorkdir::Getwd() const {
    wchar_t* dir = ::_wgetcwd(nullptr, 0);
    if (dir == nullptr) return base::Fail(ErrnoError("getwd", "", errno));
    std::string out = Narrow(dir);
    std::free(dir);
    return out;
}

std::optional<Line> ReadConsoleLine(int fd) {
    // Bytes read from a console come in its input code page, which UTF-8 does not reliably
    // cover for input; the wide API gives what was typed.
    HANDLE h = HandleOf(fd);
    DWORD mode;
    if (!::GetConsoleMode(h, &mode)) return std::nullopt;
    Line line;
    std::wstring typed;
    while (typed.empty() || typed.back() != L'\n') {
        wchar_t buf[1024];
        DWORD n = 0;
        if (!::ReadConsoleW(h, buf, 1024, &n, nullptr)) {
            line.err = ErrnoError("read", "/dev/stdin", ErrnoOfWin32(::GetLastError()));
            return line;
        }
        if (n == 0) {
            line.eof = true;
            break;
        }
        typed.append(buf, n);
    }
    // Ctrl-Z at the start of a line ends the input, as for the console's own programs.
    if (!typed.empty() && typed[0] == 0x1A) {
        line.eof = true;
        return line;
    }
    if (typed.ends_with(L"\r\n")) typed.erase(typed.size() - 2, 1);
    line.text = Narrow(typed);
    return line;
}

}  // namespace sys

#include <sys/stat.h>
#include <windows.h>
// After windows.h
#include <shellapi.h>

#include <cerrno>
#include <chrono>

#include "sys/files.h"
#include "sys/process.h"
#include "sys/wide_windows.h"

namespace sys {
namespace {

// One argument as CommandLineToArgvW (and the C runtime) splits it back: quoted when it
// holds a blank or a quote, backslashes doubled only before a quote.
void AppendQuoted(std::wstring& line, const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') backslashes = backslashes * 2 + 1;
        line.append(backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

}  // namespace

const char kListSeparator = ';';

bool HasDirSeparator(std::string_view name) {
    return name.find_first_of("/\\") != std::string_view::npos;
}

bool IsAbsolutePath(std::string_view path) {
    // "C:\x", "C:/x", "\\host\share"; not "\x" nor "C:x", which depend on the current drive.
    if (path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) return true;
    return path.size() >= 2 && (path[0] == '\\' || path[0] == '/') &&
           (path[1] == '\\' || path[1] == '/');
}

std::vector<std::string> URLLauncher() {
    return {};
}

base::Error OpenURLWithShell(const std::string& url) {
    // Above 32 on success; the documented error values below.
    const auto r = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"open", Widen(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (r > 32) return {};
    return base::Error::New("ShellExecute " + url + ": error " + std::to_string(r));
}

std::string WhyNotExecutable(const std::string& path) {
    struct _stat64 st;
    if (::_wstat64(Widen(path).c_str(), &st) != 0) return ErrnoError("stat", path, errno).Text();
    if ((st.st_mode & _S_IFMT) == _S_IFDIR) return "permission denied";
    return "";
}

base::Result<std::optional<ProcessEnd>> StartAndWait(const std::string& path,
                                                     const std::vector<std::string>& args,
                                                     base::Duration wait) {
    std::wstring line;
    for (const auto& a : args) {
        if (!line.empty()) line += L' ';
        AppendQuoted(line, Widen(a));
    }
    // The standard streams on NUL, so that the program cannot draw over the console.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE null =
        ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = si.hStdOutput = si.hStdError = null;
    PROCESS_INFORMATION pi{};
    const BOOL ok = ::CreateProcessW(Widen(path).c_str(), line.data(), nullptr, nullptr, TRUE,
                                     CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
    const DWORD code = ::GetLastError();
    if (null != INVALID_HANDLE_VALUE) ::CloseHandle(null);
    if (!ok) return base::Fail(ErrnoError("fork/exec", path, ErrnoOfWin32(code)));
    ::CloseHandle(pi.hThread);

    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(wait).count();
    const DWORD r = ::WaitForSingleObject(pi.hProcess, ms < 0 ? 0 : static_cast<DWORD>(ms));
    if (r != WAIT_OBJECT_0) {
        // Still running: it is left to run. Windows keeps no zombies.
        ::CloseHandle(pi.hProcess);
        return std::nullopt;
    }
    DWORD exit_code = 0;
    ::GetExitCodeProcess(pi.hProcess, &exit_code);
    ::CloseHandle(pi.hProcess);
    ProcessEnd end;
    end.exit_code = static_cast<int>(exit_code);
    return end;
}

}  // namespace sys

#include <sys/stat.h>
#include <windows.h>
// After windows.h
#include <shellapi.h>
#include <tlhelp32.h>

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

bool StartedByExplorer() {
    // The parent's process ID is in this process's entry of a snapshot of all processes,
    // the parent's executable name in its own entry.
    HANDLE snap = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return false;
    auto find = [snap](DWORD pid, PROCESSENTRY32W& pe) {
        pe.dwSize = sizeof pe;
        for (BOOL ok = ::Process32FirstW(snap, &pe); ok; ok = ::Process32NextW(snap, &pe))
            if (pe.th32ProcessID == pid) return true;
        return false;
    };
    PROCESSENTRY32W self{}, parent{};
    const bool found =
        find(::GetCurrentProcessId(), self) && find(self.th32ParentProcessID, parent);
    ::CloseHandle(snap);
    return found && ::lstrcmpiW(parent.szExeFile, L"explorer.exe") == 0;
}

std::vector<std::string> ExecutableCandidates(const std::string& path, std::string_view pathext) {
    if (pathext.empty()) pathext = ".COM;.EXE;.BAT;.CMD";
    std::vector<std::string> out;
    const size_t name = path.find_last_of("/\\");
    if (path.find('.', name == std::string::npos ? 0 : name + 1) != std::string::npos)
        out.push_back(path);
    for (;;) {
        const size_t sep = pathext.find(';');
        std::string_view ext = pathext.substr(0, sep);
        if (!ext.empty()) {
            std::string p = path;
            if (ext.front() != '.') p += '.';
            out.push_back(p.append(ext));
        }
        if (sep == std::string_view::npos) break;
        pathext.remove_prefix(sep + 1);
    }
    return out;
}

std::string WhyNotExecutable(const std::string& path) {
    struct _stat64 st;
    if (::_wstat64(Widen(path).c_str(), &st) != 0) return ErrnoError("stat", path, errno).Text();
    if ((st.st_mode & _S_IFMT) == _S_IFDIR) return "permission denied";
    // CreateProcess runs a batch file through cmd.exe, whose parsing of the command line
    // ignores the quoting: a URL holding & | < > ^ or % would run or change commands.
    const size_t dot = path.find_last_of('.');
    if (dot != std::string::npos) {
        const std::wstring ext = Widen(path.substr(dot));
        if (::lstrcmpiW(ext.c_str(), L".bat") == 0 || ::lstrcmpiW(ext.c_str(), L".cmd") == 0)
            return "a batch file, which cmd.exe would run with the URL parsed as commands; name "
                   "the browser's .exe instead";
    }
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

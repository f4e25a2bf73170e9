#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "base/path.h"
#include "sys/posix_fd.h"
#include "sys/remove_on_signal.h"
#include "sys/wide_windows.h"

// Ctrl-C, Ctrl-Break and the closing of the console run a control handler on a thread of
// its own: it removes the files and lets the next handler (in the end the default one,
// which ends the process) have the event. The lock keeps a file from being created
// unnamed while the handler runs.

namespace sys {
namespace {

std::mutex g_mu;
std::vector<std::wstring> g_paths;

BOOL WINAPI OnControl(DWORD) {
    std::lock_guard lock(g_mu);
    for (const auto& p : g_paths) ::DeleteFileW(p.c_str());
    g_paths.clear();
    return FALSE;
}

}  // namespace

RemoveOnSignal::RemoveOnSignal() {
    {
        std::lock_guard lock(g_mu);
        g_paths.clear();
    }
    ::SetConsoleCtrlHandler(OnControl, TRUE);
}

RemoveOnSignal::~RemoveOnSignal() {
    ::SetConsoleCtrlHandler(OnControl, FALSE);
    std::lock_guard lock(g_mu);
    g_paths.clear();
}

void RemoveOnSignal::Track(const std::string& path) {
    std::lock_guard lock(g_mu);
    if (path.empty() || g_paths.size() >= static_cast<size_t>(kMaxPaths)) return;
    g_paths.push_back(Widen(path));
}

base::Result<TempFile> RemoveOnSignal::CreateTemp(const std::string& dir,
                                                  const std::string& prefix) {
    thread_local std::mt19937 rng(std::random_device{}());
    std::lock_guard lock(g_mu);
    if (g_paths.size() >= static_cast<size_t>(kMaxPaths))
        return base::Fail(ErrnoError("open", base::JoinPath(dir, prefix), ENAMETOOLONG));
    for (int attempt = 0;; ++attempt) {
        std::string path = base::JoinPath(dir, prefix + std::to_string(rng()));
        std::wstring wide = Widen(path);
        int fd = ::_wopen(wide.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                          _S_IREAD | _S_IWRITE);
        if (fd < 0) {
            if (errno == EEXIST && attempt < 10000) continue;
            return base::Fail(ErrnoError("open", path, errno));
        }
        g_paths.push_back(std::move(wide));
        File file = FileAccess::Adopt(fd, path);
        return TempFile{std::move(path), std::move(file)};
    }
}

}  // namespace sys

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <string>

#include "base/path.h"
#include "sys/posix_fd.h"
#include "sys/remove_on_signal.h"
#include "sys/wide_windows.h"

// Ctrl-C, Ctrl-Break and the closing of the console run a control handler on a thread of
// its own: it removes the files and lets the next handler (in the end the default one,
// which ends the process) have the event. The lock keeps a file from being created
// unnamed while the handler runs.

namespace sys {

struct TempNames {
    static std::mutex mu;
    static std::map<int, std::wstring> paths;
    static int next;

    static void RemoveAll() {
        std::lock_guard lock(mu);
        for (const auto& [slot, p] : paths) ::DeleteFileW(p.c_str());
        paths.clear();
    }
    static void Name(TempName* name, int slot) {
        name->Forget();
        name->slot_ = slot;
    }
};

std::mutex TempNames::mu;
std::map<int, std::wstring> TempNames::paths;
int TempNames::next = 0;

namespace {

BOOL WINAPI OnControl(DWORD) {
    TempNames::RemoveAll();
    return FALSE;
}

}  // namespace

void TempName::Forget() {
    if (slot_ >= 0) {
        std::lock_guard lock(TempNames::mu);
        TempNames::paths.erase(slot_);
    }
    slot_ = -1;
}

base::Result<TempFile> CreateTemp(const std::string& dir, std::string_view prefix,
                                  std::string_view suffix) {
    thread_local std::mt19937 rng(std::random_device{}());
    std::lock_guard lock(TempNames::mu);
    for (int attempt = 0;; ++attempt) {
        std::string path =
            base::JoinPath(dir, std::string(prefix) + std::to_string(rng()) + std::string(suffix));
        std::wstring wide = Widen(path);
        int fd = CreateNewDeletable(wide);
        if (fd < 0) {
            if (errno == EEXIST && attempt < 10000) continue;
            return base::Fail(ErrnoError("open", path, errno));
        }
        const int slot = TempNames::next++;
        TempNames::paths[slot] = std::move(wide);
        TempFile t{path, FileAccess::Adopt(fd, path), TempName()};
        TempNames::Name(&t.name, slot);  // no lock taken: the name is new
        return t;
    }
}

void RemoveTempsWhenKilled() {
    ::SetConsoleCtrlHandler(OnControl, TRUE);
}

void ExitRemovingTemps(int code) {
    TempNames::RemoveAll();
    std::_Exit(code);
}

void EndBySignalRemovingTemps(int sig) {
    TempNames::RemoveAll();
    // The exit status of a console program ended by Ctrl-C (STATUS_CONTROL_C_EXIT); the C
    // runtime's default action for SIGINT would exit with 3.
    if (sig == SIGINT) ::ExitProcess(0xC000013A);
    std::raise(sig);
    std::_Exit(128 + sig);
}

RemoveOnSignal::RemoveOnSignal() {
    ::SetConsoleCtrlHandler(OnControl, TRUE);
}

RemoveOnSignal::~RemoveOnSignal() {
    for (auto& n : names_) n.Forget();
    ::SetConsoleCtrlHandler(OnControl, FALSE);
}

void RemoveOnSignal::Track(const std::string& path) {
    if (path.empty() || count_ >= kMaxPaths) return;
    std::lock_guard lock(TempNames::mu);
    const int slot = TempNames::next++;
    TempNames::paths[slot] = Widen(path);
    TempNames::Name(&names_[count_++], slot);  // no lock taken: the name is new
}

}  // namespace sys

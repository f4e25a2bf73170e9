#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <random>

#include "sys/atomic_file.h"
#include "sys/files.h"
#include "sys/wide_windows.h"

// The temporary file is renamed over the target with MoveFileExW, which replaces it in one
// step and, with MOVEFILE_WRITE_THROUGH, returns once the rename is on disk: there is no
// directory to sync. Permission bits are not emulated. A symbolic link at the target is
// replaced, not followed (follow_symlinks is not implemented on Windows yet).

namespace sys {
namespace {

std::string RandomPart() {
    thread_local std::mt19937 rng(std::random_device{}());
    return std::to_string(static_cast<uint32_t>(rng()));
}

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

bool IsDir(const std::string& path) {
    const DWORD a = ::GetFileAttributesW(Widen(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

base::Error MkdirAll(const std::string& dir, unsigned perm) {
    const DWORD a = ::GetFileAttributesW(Widen(dir).c_str());
    if (a != INVALID_FILE_ATTRIBUTES) {
        if ((a & FILE_ATTRIBUTE_DIRECTORY) != 0) return {};
        return ErrnoError("mkdir", dir, ENOTDIR);
    }
    size_t i = dir.size();
    while (i > 0 && IsSeparator(dir[i - 1])) --i;
    size_t j = i;
    while (j > 0 && !IsSeparator(dir[j - 1])) --j;
    // Stops at the root: "/", "C:\" or "\\host\share\".
    if (j > 1 && !(j == 3 && dir[1] == ':')) {
        if (base::Error e = MkdirAll(dir.substr(0, j - 1), perm)) return e;
    }
    if (!::CreateDirectoryW(Widen(dir).c_str(), nullptr)) {
        const int err = ErrnoOfWin32(::GetLastError());
        // Someone else may have created it meanwhile.
        if (IsDir(dir)) return {};
        return ErrnoError("mkdir", dir, err);
    }
    return {};
}

base::Error AtomicWriter::WriteFile(const std::string& path, std::string_view data,
                                    const AtomicWriteOptions& opts) const {
    if (auto st = Stat(path, path); st && st->type != FileType::kRegular)
        return NotRegularFileError(path);
    std::string prefix = opts.temp_pattern;
    std::string suffix;
    if (size_t star = prefix.rfind('*'); star != std::string::npos) {
        suffix = prefix.substr(star + 1);
        prefix.resize(star);
    }
    std::string dir = base::DirName(path);
    if (!IsSeparator(dir.back())) dir += '\\';

    std::string tmp;
    int fd = -1;
    for (int attempt = 0;; ++attempt) {
        tmp = dir + prefix + RandomPart() + suffix;
        fd = CreateNewDeletable(Widen(tmp));
        if (fd >= 0) break;
        if (errno == EEXIST && attempt < 10000) continue;
        return ErrnoError("open", tmp, errno);
    }

    auto fail = [&](base::Error e) {
        if (fd >= 0) ::_close(fd);
        RemoveQuietly(tmp);
        return e;
    };
    // No permission bits to set; the step stays, so that the same faults can be injected.
    if (int err = StepFault("chmod")) return fail(ErrnoError("chmod", tmp, err));
    if (int err = StepFault("write")) return fail(ErrnoError("write", tmp, err));
    for (std::string_view rest = data; !rest.empty();) {
        const unsigned chunk =
            rest.size() > 0x40000000 ? 0x40000000u : static_cast<unsigned>(rest.size());
        int n = ::_write(fd, rest.data(), chunk);
        if (n < 0) return fail(ErrnoError("write", tmp, errno));
        rest.remove_prefix(static_cast<size_t>(n));
    }
    int err = StepFault("sync");
    if (err == 0 && ::_commit(fd) != 0) err = errno;
    if (err != 0) return fail(ErrnoError("sync", tmp, err));

    err = StepFault("close");
    if (::_close(fd) != 0 && err == 0) err = errno;
    fd = -1;
    if (err != 0) return fail(ErrnoError("close", tmp, err));

    if (int injected = StepFault("rename")) {
        return fail(ErrnoError("rename", tmp + " " + path, injected));
    }
    if (base::Error e = Rename(tmp, path)) return fail(e);
    if (int injected = StepFault("syncdir")) return ErrnoError("sync", dir, injected);
    return {};
}

}  // namespace sys

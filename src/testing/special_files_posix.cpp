/*
 * Makes the special files with plain POSIX calls and the directory lock with flock. That lock
 * belongs to the open file description, so it conflicts with another open of the same directory
 * even inside this process; FlockedDir owns the descriptor and closing it releases the lock.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "testing/special_files.h"

namespace testkit {

const bool kFileModes = true;
const bool kSymlinks = true;
const bool kFifos = true;

unsigned CurrentUmask() {
    // The mask can only be read by replacing it, so 022 applies until the next call restores old.
    mode_t old = ::umask(022);
    ::umask(old);
    return static_cast<unsigned>(old);
}

bool MakeFifo(const std::string& path) {
    return ::mkfifo(path.c_str(), 0600) == 0;
}

namespace {

class FlockedDir final : public HeldDirLock {
  public:
    explicit FlockedDir(int fd) : fd_(fd) {}
    ~FlockedDir() override { ::close(fd_); }

  private:
    int fd_;
};

}  // namespace

std::unique_ptr<HeldDirLock> HoldDirLock(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    if (::flock(fd, LOCK_EX) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<FlockedDir>(fd);
}

}  // namespace testkit

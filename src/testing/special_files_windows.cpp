#include <optional>

#include "sys/files.h"
#include "testing/special_files.h"

namespace testkit {

const bool kFileModes = false;
const bool kSymlinks = false;
const bool kFifos = false;

unsigned CurrentUmask() {
    return 0;
}

bool MakeFifo(const std::string&) {
    return false;
}

namespace {

// Windows has no advisory locks: the directory lock is a handle that shares no writing,
// the same the upgrade takes.
class HandleOnDir final : public HeldDirLock {
  public:
    explicit HandleOnDir(sys::DirLock lock) : lock_(std::move(lock)) {}

  private:
    sys::DirLock lock_;
};

}  // namespace

std::unique_ptr<HeldDirLock> HoldDirLock(const std::string& dir) {
    bool busy = false;
    auto lock = sys::DirLock::TryLock(dir, &busy);
    if (!lock) return nullptr;
    return std::make_unique<HandleOnDir>(std::move(*lock));
}

}  // namespace testkit

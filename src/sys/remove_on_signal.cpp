/*
 * Moves the claim on a temporary file's name between owners: the guard's CreateTemp keeps the name
 * itself, so the file stays named after the caller drops its TempFile.
 */
#include "sys/remove_on_signal.h"

#include <cerrno>

#include "base/path.h"

namespace sys {

TempName& TempName::operator=(TempName&& other) noexcept {
    if (this != &other) {
        Forget();
        slot_ = other.slot_;
        // Otherwise both objects would free the same slot.
        other.slot_ = -1;
    }
    return *this;
}

base::Result<TempFile> RemoveOnSignal::CreateTemp(const std::string& dir,
                                                  const std::string& prefix) {
    if (count_ >= kMaxPaths)
        return base::Fail(ErrnoError("open", base::JoinPath(dir, prefix), EMFILE));
    auto made = sys::CreateTemp(dir, prefix, "");
    if (!made) return made;
    names_[count_++] = std::move(made->name);
    return made;
}

}  // namespace sys

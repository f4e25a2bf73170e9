/*
 * Holds the parts of the file layer that do not depend on the system: errors that carry an errno,
 * ownership of the descriptor in File, complete reads and writes, and directory listing. A File
 * gets its descriptor from an open function elsewhere, and -1 marks one that owns nothing.
 * Failures pass through ErrnoError, which stores the number beside the text so that ErrnoOf can
 * recover it later.
 */
#include "sys/files.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <utility>

#include "base/sanitize.h"
#include "sys/atomic_file.h"
#include "sys/posix_fd.h"

namespace sys {
namespace {

// Keeps the number behind the text, for callers that must tell "missing" from the rest.
class ErrnoNode final : public base::ErrorNode {
  public:
    ErrnoNode(std::string text, int err) : text_(std::move(text)), err_(err) {}
    std::string Text() const override { return text_; }
    int err() const { return err_; }

  private:
    std::string text_;
    int err_;
};

std::string ErrnoText(int err) {
    // Go prints the lower-case strerror texts ("no such file or directory").
    std::string t = std::strerror(err);
    // Only the first letter changes: "Input/output error" becomes "input/output error".
    if (!t.empty() && t[0] >= 'A' && t[0] <= 'Z') t[0] = static_cast<char>(t[0] - 'A' + 'a');
    return t;
}

}  // namespace

base::Error ErrnoError(std::string_view op, std::string_view path, int err) {
    std::string text(op);
    if (!path.empty()) {
        text += " ";
        text += base::ShownPath(path).str();
    }
    text += ": ";
    text += ErrnoText(err);
    return base::Error(std::make_shared<const ErrnoNode>(std::move(text), err));
}

// ErrnoNode is local to this file, so other files can get at the number only through here.
int ErrnoOf(const base::Error& err) {
    const ErrnoNode* n = base::As<ErrnoNode>(err);
    return n != nullptr ? n->err() : 0;
}

File::~File() {
    if (fd_ >= 0) ::close(fd_);
}

File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), name_(std::move(other.name_)) {}

// Without the self check, a self-move would close the descriptor and then store its stale number
// again.
File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        name_ = std::move(other.name_);
    }
    return *this;
}

// The descriptor is given up before close runs, so the destructor cannot close the number a second
// time, even after a failure.
base::Error File::Close() {
    int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) return ErrnoError("close", name_, errno);
    return {};
}

base::Result<std::vector<std::string>> ListDir(const std::string& dir) {
    // Every step with an error code: a range-for over the iterator throws when a step
    // fails.
    std::error_code ec;
    std::filesystem::directory_iterator it(FsPath(dir), ec);
    if (ec) return base::Fail(ErrnoError("open", dir, ec.value()));
    std::vector<std::string> paths;
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        paths.push_back(FromFsPath(it->path()));
    }
    // A failed increment also turns the iterator into the end iterator, so only ec tells a broken
    // listing from a complete one.
    if (ec) return base::Fail(ErrnoError("readdirent", dir, ec.value()));
    return paths;
}

// May return fewer bytes than asked for. A size of 0 also yields 0, which looks like the end of
// the file.
base::Result<size_t> File::Read(char* buf, size_t size) {
    for (;;) {
        ssize_t n = ::read(fd_, buf, std::min<size_t>(size, 1u << 30));
        if (n >= 0) return static_cast<size_t>(n);
        if (errno != EINTR) return base::Fail(ErrnoError("read", name_, errno));
    }
}

// A short write is continued: if 4 of 10 bytes go out, the next call starts at the fifth. On an
// error, what was already written stays in the file.
base::Error File::WriteAll(std::string_view data) {
    while (!data.empty()) {
        // Windows moves at most 4 GiB at once.
        ssize_t n = ::write(fd_, data.data(), std::min<size_t>(data.size(), 1u << 30));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return ErrnoError("write", name_, DescriptorErrno(fd_));
        data.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

// One shared object, built on first use, which callers compare against with base::Is.
const base::Error& ErrNotRegularFile() {
    static const base::Error err = base::Error::New("not a regular file");
    return err;
}

base::Error NotRegularFileError(const std::string& path) {
    return base::Error::Wrapped(base::ShownPath(path) + " is not a regular file; not written",
                                ErrNotRegularFile());
}

}  // namespace sys

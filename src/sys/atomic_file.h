#pragma once
// Replacing a file in one step: the new content goes to a temporary file beside the
// target, which is then renamed over it. Readers see the old file or the new one, never
// a half-written one, and a failure leaves the old file and no temporary file behind.

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/path.h"

namespace sys {

struct AtomicWriteOptions {
    // Name of the temporary file in the target's directory; the last "*" is replaced by
    // a random part (".config-*.tmp" -> ".config-1234567.tmp").
    std::string temp_pattern = ".tmp-*";
    // Permission of the final file (not subject to the umask).
    unsigned perm = 0600;
    // Set the permission before any byte is written (for secrets), or after writing.
    bool chmod_before_write = true;
    // When path is a symbolic link: replace the file the link (chain) ends in, beside
    // it, and keep the link; otherwise the link itself is replaced by a regular file.
    bool follow_symlinks = false;
};

// Replaces files. Handed to whatever saves a file, so that a test can make any single
// step fail and look at what is left behind.
class AtomicWriter {
  public:
    virtual ~AtomicWriter() = default;
    // Writes data to path atomically, then syncs the directory so that the rename itself
    // survives a crash. The directory of path must exist. Errors read like Go's
    // *PathError: "open /x/.config-1.tmp: permission denied", "rename /x/a /x/b: ...".
    // Only a regular file (or, without follow_symlinks, a link) is ever replaced: a device,
    // a FIFO or a directory at path gives ErrNotRegularFile and nothing is written.
    base::Error WriteFile(const std::string& path, std::string_view data,
                          const AtomicWriteOptions& opts) const;

  protected:
    // Asked before each step of WriteFile ("chmod", "write", "sync", "close", "rename",
    // "syncdir"); a non-zero result is taken as that step's errno.
    virtual int StepFault(std::string_view step) const = 0;
};

// The file system as it is: no step fails on purpose.
class RealAtomicWriter final : public AtomicWriter {
  protected:
    int StepFault(std::string_view) const override { return 0; }
};

// "<path> is not a regular file; not written", the path escaped for the terminal; the
// sentinel itself reads "not a regular file". Recognise it with base::Is.
const base::Error& ErrNotRegularFile();
base::Error NotRegularFileError(const std::string& path);

// Creates dir and any missing parents with perm (subject to the umask); an existing
// directory is left alone. "mkdir /a/b: not a directory" when a component is a file.
base::Error MkdirAll(const std::string& dir, unsigned perm);

}  // namespace sys

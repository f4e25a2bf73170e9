#include "config/file_util.h"

#include "base/sanitize.h"
#include "sys/files.h"
#include "sys/input_file.h"

namespace config {

std::string ShownPath(const std::string& path) {
    return base::ShownPath(path).str();
}

FileContent ReadWholeFile(const std::string& path, size_t max_bytes, bool regular_only) {
    FileContent fc;
    auto opened = regular_only ? sys::OpenRegularFile(path, ShownPath(path))
                               : sys::OpenWithoutWaiting(path, ShownPath(path));
    if (!opened) {
        fc.err = opened.error();
        fc.errnum = sys::ErrnoOf(fc.err);
        return fc;
    }
    char buf[65536];
    for (;;) {
        if (fc.data.size() > max_bytes) {
            fc.too_large = true;
            break;
        }
        auto n = opened->Read(buf, sizeof buf);
        if (!n) {
            fc.err = n.error();
            fc.errnum = sys::ErrnoOf(fc.err);
            fc.data.clear();
            break;
        }
        if (*n == 0) break;
        fc.data.append(buf, *n);
    }
    return fc;
}

}  // namespace config

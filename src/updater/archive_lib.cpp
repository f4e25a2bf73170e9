#include "updater/archive_lib.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

#include "base/dynlib.h"

namespace updater::archive_lib {
namespace {

base::Result<const Lib*> Open() {
    static Lib lib;
    void* h = ::dlopen("libarchive.so.13", RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
        const char* why = ::dlerror();
        return base::Fail(std::string("cannot load libarchive: ") +
                          (why ? why : "libarchive.so.13 not found"));
    }
    std::string missing;
    base::ResolveSymbol(h, "archive_read_new", lib.read_new, missing);
    base::ResolveSymbol(h, "archive_read_support_filter_gzip", lib.read_support_filter_gzip,
                        missing);
    base::ResolveSymbol(h, "archive_read_support_format_tar", lib.read_support_format_tar, missing);
    base::ResolveSymbol(h, "archive_read_support_format_zip_seekable",
                        lib.read_support_format_zip_seekable, missing);
    base::ResolveSymbol(h, "archive_read_open_filename", lib.read_open_filename, missing);
    base::ResolveSymbol(h, "archive_read_next_header", lib.read_next_header, missing);
    base::ResolveSymbol(h, "archive_read_data_block", lib.read_data_block, missing);
    base::ResolveSymbol(h, "archive_read_free", lib.read_free, missing);
    base::ResolveSymbol(h, "archive_error_string", lib.error_string, missing);
    base::ResolveSymbol(h, "archive_entry_pathname", lib.entry_pathname, missing);
    base::ResolveSymbol(h, "archive_entry_filetype", lib.entry_filetype, missing);
    base::ResolveSymbol(h, "archive_entry_hardlink", lib.entry_hardlink, missing);
    base::ResolveSymbol(h, "archive_entry_size", lib.entry_size, missing);
    base::ResolveSymbol(h, "archive_entry_size_is_set", lib.entry_size_is_set, missing);
    if (!missing.empty()) {
        return base::Fail("cannot load libarchive: libarchive.so.13 is too old (missing " +
                          missing + ")");
    }
    return &lib;
}

}  // namespace

base::Result<const Lib*> Load() {
    static std::once_flag once;
    static base::Result<const Lib*> loaded = base::Fail("libarchive not loaded");
    std::call_once(once, [] { loaded = Open(); });
    return loaded;
}

}  // namespace updater::archive_lib

#include "updater/archive_lib.h"

#include <mutex>
#include <string>

#include "sys/dynlib.h"

namespace updater::archive_lib {
namespace {

base::Result<const Lib*> Open() {
    static Lib lib;
    auto opened = sys::Library::Open("libarchive.so.13");
    if (!opened) {
        const std::string why = opened.error().Text();
        return base::Fail("cannot load libarchive: " +
                          (why.empty() ? std::string("libarchive.so.13 not found") : why));
    }
    std::string missing;
    sys::ResolveSymbol(*opened, "archive_read_new", lib.read_new, missing);
    sys::ResolveSymbol(*opened, "archive_read_support_filter_gzip", lib.read_support_filter_gzip,
                       missing);
    sys::ResolveSymbol(*opened, "archive_read_support_format_tar", lib.read_support_format_tar,
                       missing);
    sys::ResolveSymbol(*opened, "archive_read_support_format_zip_seekable",
                       lib.read_support_format_zip_seekable, missing);
    sys::ResolveSymbol(*opened, "archive_read_open_filename", lib.read_open_filename, missing);
    sys::ResolveSymbol(*opened, "archive_read_next_header", lib.read_next_header, missing);
    sys::ResolveSymbol(*opened, "archive_read_data_block", lib.read_data_block, missing);
    sys::ResolveSymbol(*opened, "archive_read_free", lib.read_free, missing);
    sys::ResolveSymbol(*opened, "archive_error_string", lib.error_string, missing);
    sys::ResolveSymbol(*opened, "archive_entry_pathname", lib.entry_pathname, missing);
    sys::ResolveSymbol(*opened, "archive_entry_filetype", lib.entry_filetype, missing);
    sys::ResolveSymbol(*opened, "archive_entry_hardlink", lib.entry_hardlink, missing);
    sys::ResolveSymbol(*opened, "archive_entry_size", lib.entry_size, missing);
    sys::ResolveSymbol(*opened, "archive_entry_size_is_set", lib.entry_size_is_set, missing);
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

#pragma once
// libarchive, resolved at run time on the first extraction, so that the many commands
// that never unpack anything do not pay for loading it. Internal to package updater.

#include <archive.h>
#include <archive_entry.h>

#include "base/error.h"

namespace updater::archive_lib {

struct Lib {
    struct archive* (*read_new)();
    int (*read_support_filter_gzip)(struct archive*);
    int (*read_support_format_tar)(struct archive*);
    int (*read_support_format_zip_seekable)(struct archive*);
    int (*read_open_filename)(struct archive*, const char*, size_t);
    int (*read_next_header)(struct archive*, struct archive_entry**);
    int (*read_data_block)(struct archive*, const void**, size_t*, la_int64_t*);
    int (*read_free)(struct archive*);
    const char* (*error_string)(struct archive*);
    const char* (*entry_pathname)(struct archive_entry*);
    __LA_MODE_T (*entry_filetype)(struct archive_entry*);
    const char* (*entry_hardlink)(struct archive_entry*);
    la_int64_t (*entry_size)(struct archive_entry*);
    int (*entry_size_is_set)(struct archive_entry*);
};

// Opens libarchive once per process (thread-safe) and returns its functions, or the
// reason it could not be loaded.
base::Result<const Lib*> Load();

}  // namespace updater::archive_lib

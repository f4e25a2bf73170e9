#pragma once
// libarchive's functions, as one table. The development build opens libarchive on the
// first extraction, so that the many commands that never unpack anything do not pay for
// loading it; the release build links a static libarchive (VANTYX_STATIC_BUILD) and fills
// the same table from the linked symbols. Internal to package updater.

#include <archive.h>
#include <archive_entry.h>

#include "base/error.h"

namespace updater::archive_lib {

// (field, symbol) pairs; each field has the type of the declaration in the headers.
#define VANTYX_ARCHIVE_FUNCTIONS(X)                                               \
    X(read_new, archive_read_new)                                                 \
    X(read_support_filter_gzip, archive_read_support_filter_gzip)                 \
    X(read_support_format_tar, archive_read_support_format_tar)                   \
    X(read_support_format_zip_seekable, archive_read_support_format_zip_seekable) \
    X(read_set_callback_data, archive_read_set_callback_data)                     \
    X(read_set_read_callback, archive_read_set_read_callback)                     \
    X(read_set_seek_callback, archive_read_set_seek_callback)                     \
    X(read_set_skip_callback, archive_read_set_skip_callback)                     \
    X(read_open1, archive_read_open1)                                             \
    X(set_error, archive_set_error)                                               \
    X(read_next_header, archive_read_next_header)                                 \
    X(read_data_block, archive_read_data_block)                                   \
    X(read_free, archive_read_free)                                               \
    X(error_string, archive_error_string)                                         \
    X(entry_pathname, archive_entry_pathname)                                     \
    X(entry_filetype, archive_entry_filetype)                                     \
    X(entry_hardlink, archive_entry_hardlink)                                     \
    X(entry_size, archive_entry_size)                                             \
    X(entry_size_is_set, archive_entry_size_is_set)

struct Lib {
#define VANTYX_ARCHIVE_FIELD(field, symbol) decltype(&::symbol) field = nullptr;
    VANTYX_ARCHIVE_FUNCTIONS(VANTYX_ARCHIVE_FIELD)
#undef VANTYX_ARCHIVE_FIELD
};

// Binds libarchive once per process (thread-safe) and returns its functions, or the
// reason it could not be loaded.
base::Result<const Lib*> Load();

}  // namespace updater::archive_lib

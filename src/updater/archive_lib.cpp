/*
 * Fills one process-wide table of libarchive function pointers and hands out a pointer to it. Load
 * runs Open once and keeps the outcome; the build setting decides whether Open takes linked
 * symbols or looks them up in a library opened at run time. The table is static, so the pointer
 * stays valid after Open returns.
 */
#include "updater/archive_lib.h"

#include <mutex>
#include <string>

#include "sys/dynlib.h"  // the development build opens libarchive
#include "sys/platform.h"

namespace updater::archive_lib {
namespace {

#if VANTYX_STATIC_BUILD
base::Result<const Lib*> Open() {
    static Lib lib;
#define VANTYX_ARCHIVE_LINK(field, symbol) lib.field = &::symbol;
    VANTYX_ARCHIVE_FUNCTIONS(VANTYX_ARCHIVE_LINK)
#undef VANTYX_ARCHIVE_LINK
    return &lib;
}
#else
base::Result<const Lib*> Open() {
    static Lib lib;
    const std::string file = sys::kLibarchive.file;
    auto opened = sys::Library::Open(file.c_str());
    if (!opened) {
        // The loader may give no text; the message then names the file as not found.
        const std::string why = opened.error().Text();
        return base::Fail("cannot load libarchive: " + (why.empty() ? file + " not found" : why));
    }
    std::string missing;
#define VANTYX_ARCHIVE_RESOLVE(field, symbol) \
    sys::ResolveSymbol(*opened, #symbol, lib.field, missing);
    VANTYX_ARCHIVE_FUNCTIONS(VANTYX_ARCHIVE_RESOLVE)
#undef VANTYX_ARCHIVE_RESOLVE
    if (!missing.empty()) {
        return base::Fail("cannot load libarchive: " + file + " is too old (missing " + missing +
                          ")");
    }
    return &lib;
}
#endif

}  // namespace

// A failure is kept like a success: later calls get the same error without another attempt.
// Callers arriving during the first call wait in call_once, so they do not see the initial
// placeholder error.
base::Result<const Lib*> Load() {
    static std::once_flag once;
    static base::Result<const Lib*> loaded = base::Fail("libarchive not loaded");
    std::call_once(once, [] { loaded = Open(); });
    return loaded;
}

}  // namespace updater::archive_lib

/*
 * Opens shared libraries with dlopen and finds symbols through the handle, which is not closed
 * here, so resolved addresses stay valid.
 */
#include <dlfcn.h>

#include "sys/dynlib.h"

namespace sys {

base::Result<Library> Library::Open(const char* soname) {
    void* h = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
        // Reading dlerror also clears it, hence the single call.
        const char* why = ::dlerror();
        return base::Fail(why ? why : "");
    }
    return Library(h);
}

void* Library::Symbol(const char* name) const {
    return ::dlsym(handle_, name);
}

}  // namespace sys

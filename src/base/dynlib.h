#pragma once
// Symbols of a library opened at run time with dlopen.

#include <dlfcn.h>

#include <string>

namespace base {

// Looks name up in the library h and stores it in fn; a missing symbol is added to
// missing (", "-separated), so that one message can name every one of them.
template <typename F>
void ResolveSymbol(void* h, const char* name, F& fn, std::string& missing) {
    fn = reinterpret_cast<F>(::dlsym(h, name));
    if (fn == nullptr) {
        if (!missing.empty()) missing += ", ";
        missing += name;
    }
}

}  // namespace base

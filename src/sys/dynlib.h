#pragma once
// Libraries opened at run time, and their symbols. The POSIX implementation is
// dynlib_posix.cpp.

#include <string>

#include "base/error.h"

namespace sys {

// An opened library. It stays loaded until the process ends: its functions are in use
// for as long as anyone holds them.
class Library {
  public:
    // Opens the library named soname (resolving every symbol now). The error's text is
    // the loader's own reason, which may be empty.
    static base::Result<Library> Open(const char* soname);
    // The address of name in the library; nullptr when it has none.
    void* Symbol(const char* name) const;

  private:
    explicit Library(void* handle) : handle_(handle) {}
    void* handle_;
};

// Looks name up in lib and stores it in fn; a missing symbol is added to missing
// (", "-separated), so that one message can name every one of them.
template <typename F>
void ResolveSymbol(const Library& lib, const char* name, F& fn, std::string& missing) {
    fn = reinterpret_cast<F>(lib.Symbol(name));
    if (fn == nullptr) {
        if (!missing.empty()) missing += ", ";
        missing += name;
    }
}

}  // namespace sys

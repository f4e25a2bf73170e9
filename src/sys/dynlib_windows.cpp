#include <windows.h>

#include "sys/dynlib.h"
#include "sys/files.h"
#include "sys/wide_windows.h"

namespace sys {

base::Result<Library> Library::Open(const char* soname) {
    // Only from the system directory: never a DLL planted beside the executable or in
    // the working directory.
    HMODULE h = ::LoadLibraryExW(Widen(soname).c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (h == nullptr)
        return base::Fail(ErrnoError("LoadLibrary", soname, ErrnoOfWin32(::GetLastError())));
    return Library(reinterpret_cast<void*>(h));
}

void* Library::Symbol(const char* name) const {
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle_), name));
}

}  // namespace sys

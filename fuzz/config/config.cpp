// The same bytes read as the user configuration and as a link file: whatever loads
// saves, and the saved file loads back to the same record.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "check.h"
#include "config/config.h"
#include "testing/fake_system.h"

namespace {

// The directory is made on the first call and shared by all later inputs in the process. mkdtemp
// replaces the X's in place, so it needs the string's writable buffer.
const std::string& Dir() {
    static const std::string dir = [] {
        std::string tmpl = std::filesystem::temp_directory_path() / "vantyx-fuzz-config-XXXXXX";
        const char* d = ::mkdtemp(tmpl.data());
        if (d == nullptr) std::abort();
        return std::string(d);
    }();
    return dir;
}

void Write(const std::string& path, const uint8_t* data, size_t size) {
    // The stream is a temporary destroyed at the end of this statement, so the data is flushed and
    // the file closed before anything loads it. Truncation removes the tail of a longer earlier
    // input.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string in = Dir() + "/in.yml";
    const std::string out = Dir() + "/out.yml";
    Write(in, data, size);

    if (auto c = config::LoadFrom(in)) {
        // Saved where it was loaded from, as commands do.
        config::Config saved = *c;
        // Saving works on a copy, so c still holds the values as first loaded for the comparison
        // below.
        base::Error err = saved.Save(sys::FakeEnv(), sys::FakeHost(), sys::RealAtomicWriter());
        FUZZ_CHECK(!err, err.Text().c_str());
        auto back = config::LoadFrom(saved.Path());
        // The macro evaluates its message only on failure, and the conditional reads the error
        // only when there is one.
        FUZZ_CHECK(back, back ? "" : back.error().Text().c_str());
        FUZZ_CHECK(back->APIURL == c->APIURL && back->APIToken == c->APIToken &&
                       back->ActiveProjectID == c->ActiveProjectID &&
                       back->ActiveProjectName == c->ActiveProjectName,
                   "config changed across save and load");
    }
    // The save above may have rewritten this file, so the raw input is put back; otherwise the
    // link file reader would see saved configuration instead of the fuzzer's bytes.
    Write(in, data, size);
    if (auto pf = config::LoadProjectFile(in)) {
        config::ProjectFile saved = *pf;
        // Unlike the configuration, the link file is saved to a second path and read back from
        // there, leaving the input file as it was.
        base::Error err = saved.SaveTo(out, sys::RealAtomicWriter());
        FUZZ_CHECK(!err, err.Text().c_str());
        auto back = config::LoadProjectFile(out);
        FUZZ_CHECK(back, back ? "" : back.error().Text().c_str());
        FUZZ_CHECK(
            back->Version == pf->Version && back->Project == pf->Project && back->App == pf->App,
            "link file changed across save and load");
    }
    return 0;
}

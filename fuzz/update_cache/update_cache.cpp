// The update check's cache file as found on disk: whatever reads names a valid version;
// the fresh entry the check would use is the one read; an entry written back reads back
// the same, and is fresh at the moment it was written.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "check.h"
#include "sys/atomic_file.h"
#include "testing/fake_system.h"
#include "updater/updater.h"

namespace {

struct Dirs {
    std::string root;
    std::string in;   // the file under test
    std::string out;  // what the harness writes back
    Dirs() {
        std::string tmpl = std::filesystem::temp_directory_path() / "vantyx-fuzz-cache-XXXXXX";
        const char* d = ::mkdtemp(tmpl.data());
        if (!d) std::abort();
        root = d;
        in = root + "/in";
        out = root + "/out";
        std::filesystem::create_directories(in);
    }
    ~Dirs() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Dirs dirs;
    static sys::FakeEnv env;
    static sys::FakeHost host;
    static sys::RealAtomicWriter files;
    const std::string file = dirs.in + "/" + std::string(updater::kCacheFileName);
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    sys::FakeClock clock;  // a fixed "now"; Sleep is never called here
    updater::Config c(env, clock, host, files);
    c.CurrentVersion = "1.2.3";
    c.CacheDir = dirs.in;

    const auto entry = updater::readCache(file);
    if (entry) FUZZ_CHECK(updater::validVersion(entry->Latest), entry->Latest.c_str());
    if (auto fresh = c.FreshCached()) {
        FUZZ_CHECK(entry.has_value(), "a fresh entry from a file that does not read");
        FUZZ_CHECK(fresh->FromCache && fresh->LatestVersion == entry->Latest, "fresh entry");
        FUZZ_CHECK(!entry->CheckedAt.IsZero(), "the zero time is never fresh");
    }
    if (!entry) return 0;

    // Written at "now", it reads back as the same version, checked now, and fresh.
    const std::string out = dirs.out + "/" + std::string(updater::kCacheFileName);
    FUZZ_CHECK(!updater::writeCache(files, out, clock.Now(), entry->Latest), "write cache");
    const auto back = updater::readCache(out);
    FUZZ_CHECK(back && back->Latest == entry->Latest, entry->Latest.c_str());
    FUZZ_CHECK(back->CheckedAt == base::Time::FromTimePoint(clock.Now()), "checked_at");
    updater::Config again(env, clock, host, files);
    again.CacheDir = dirs.out;
    FUZZ_CHECK(again.FreshCached().has_value(), "an entry written now is fresh");

    // The time it names survives a rewrite where the clock can hold it.
    const auto tp = entry->CheckedAt.TimePoint();
    if (base::Time::FromTimePoint(tp) == entry->CheckedAt) {
        FUZZ_CHECK(!updater::writeCache(files, out, tp, entry->Latest), "rewrite cache");
        const auto same = updater::readCache(out);
        FUZZ_CHECK(same && same->CheckedAt == entry->CheckedAt, "checked_at rewritten");
    }
    return 0;
}

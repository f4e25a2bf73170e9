// A downloaded release archive, read as gzip-compressed tar and as zip; the executable
// taken out of it must be a non-empty file within the size limit.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "check.h"
#include "sys/files.h"
#include "updater/updater.h"

namespace {

// A folder of the process for the archive and the output, removed at exit.
struct Scratch {
    std::string dir;
    Scratch() {
        std::string tmpl = std::filesystem::temp_directory_path() / "vantyx-fuzz-archive-XXXXXX";
        const char* d = ::mkdtemp(tmpl.data());
        FUZZ_CHECK(d != nullptr, "mkdtemp");
        dir = d;
    }
    ~Scratch() {
        ::unlink((dir + "/archive").c_str());
        ::unlink((dir + "/out").c_str());
        ::rmdir(dir.c_str());
    }
};

const std::string& Dir() {
    static const Scratch scratch;
    return scratch.dir;
}

// The archive is read as zip for "vantyx.exe", else as gzip-compressed tar.
void Check(const std::string& archive, const std::string& exe) {
    const std::string out = Dir() + "/out";
    ::unlink(out.c_str());
    auto file = sys::File::Create(out, 0755);
    FUZZ_CHECK(file.has_value(), "create the output");
    base::Error e = updater::extractBinaryTo(base::Context::Background(), archive, exe, *file);
    if (e || file->Close()) return;
    struct stat st {};
    FUZZ_CHECK(::lstat(out.c_str(), &st) == 0 && S_ISREG(st.st_mode), "output is a file");
    FUZZ_CHECK(st.st_size > 0, "an empty executable was accepted");
    FUZZ_CHECK(st.st_size <= updater::kMaxExecutableSize, "over the size limit");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string archive = Dir() + "/archive";
    int fd = ::open(archive.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FUZZ_CHECK(fd >= 0, "open");
    for (size_t done = 0; done < size;) {
        ssize_t n = ::write(fd, data + done, size - done);
        FUZZ_CHECK(n > 0, "write");
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    Check(archive, "vantyx");
    Check(archive, "vantyx.exe");
    return 0;
}

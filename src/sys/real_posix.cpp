#include "sys/real.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sys/input_file.h"
#include "sys/posix_fd.h"

namespace sys {

bool IsCharDevice(int fd) {
    // A console or terminal. /dev/null is a character device too, but nobody can answer
    // a prompt there and nobody sees a spinner, so ask for a terminal proper.
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    return ::isatty(fd) == 1;
}

void OccupyClosedStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int got = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (got >= 0 && got != fd) ::close(got);  // lower ones are open: cannot happen
    }
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

std::optional<std::string> RealEnv::Lookup(std::string_view name) const {
    const char* v = std::getenv(std::string(name).c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
}

namespace {
bool SameFile(const char* a, const char* b) {
    struct stat sa, sb;
    return ::stat(a, &sa) == 0 && ::stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}
}  // namespace

base::Result<std::string> RealWorkdir::Getwd() const {
    const std::string pwd = env_.Get("PWD");
    if (!pwd.empty() && pwd[0] == '/' && SameFile(pwd.c_str(), ".")) return pwd;
    std::string buf(4096, '\0');
    for (;;) {
        if (::getcwd(buf.data(), buf.size()) != nullptr) {
            buf.resize(std::strlen(buf.c_str()));
            return buf;
        }
        if (errno != ERANGE) return base::Fail(ErrnoError("getwd", "", errno));
        buf.resize(buf.size() * 2);
    }
}

std::optional<Line> ReadConsoleLine(int) {
    return std::nullopt;
}

}  // namespace sys

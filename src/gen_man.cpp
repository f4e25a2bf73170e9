// vantyx-gen-man <dir>: writes the manual pages of vantyx's commands into <dir>, one file
// a command (vantyx.1, vantyx-apps.1, vantyx-apps-create.1, ...). Run by the build (`make
// man`); never installed, and no command of vantyx itself.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "cmd/man.h"
#include "sys/atomic_file.h"
#include "sys/interrupt.h"
#include "sys/real.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vantyx-gen-man <dir>\n");
        return 2;
    }
    // The tree is only built, never run: these seams are never used.
    sys::FdIn in(0);
    sys::FdOut out(1);
    sys::FdOut err(2);
    sys::RealEnv env;
    sys::RealClock clock;
    sys::RealWorkdir wd(env);
    sys::RealHost host;
    sys::RealAtomicWriter files;
    sys::SigintInterrupts interrupts;
    struct NoBrowser final : sys::Browser {
        base::Error Open(const std::string&, const Notes&) override {
            return base::Error::New("no browser here");
        }
    } browser;
    cmd::Session session(
        sys::System{in, out, err, env, clock, wd, browser, host, interrupts, files});

    const std::filesystem::path dir = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    int written = 0;
    for (const auto& [name, page] : cmd::ManPages(session)) {
        std::ofstream f(dir / name, std::ios::binary | std::ios::trunc);
        f << page;
        f.close();
        if (!f) {
            std::fprintf(stderr, "vantyx-gen-man: cannot write %s\n", (dir / name).c_str());
            return 1;
        }
        ++written;
    }
    std::fprintf(stderr, "vantyx-gen-man: %d pages in %s\n", written, dir.c_str());
    return 0;
}

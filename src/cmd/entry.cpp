// The one end of a run: re-raise of Ctrl-C, the update notice, the error line and the exit
// code, and the last resort for whatever a command lets escape.
#include <chrono>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "base/sanitize.h"
#include "cmd/root.h"
#include "sys/real.h"

namespace cmd {
namespace {

// How long the end of a run waits for a check that is still asking the release origin.
constexpr auto kNoticeWait = std::chrono::milliseconds(500);

// What a shell reports for a program ended by SIGINT.
constexpr int kInterruptedCode = 130;

// Whatever was under way may still use the seams; the line needs no memory of its own.
Ending lastResort(Session& s, std::string_view line) noexcept {
    (void)s.sys.err.Write(line);  // not through io: that may allocate
    Ending end;
    end.code = 1;
    end.seamsInUse = true;
    return end;
}

template <typename ReadArgs>
Ending mainWith(Session& s, ReadArgs readArgs) noexcept {
    try {
        Ending end;
        if (RefuseExplorerStart(s)) {
            end.code = 1;
            return end;
        }
        end.error = Execute(s, readArgs());
        // A command stopped by Ctrl-C has tidied up; end as an interrupted program does.
        if (s.sys.interrupts.Interrupted()) {
            s.sys.interrupts.EndByInterrupt();
            end.interrupted = true;
            end.code = kInterruptedCode;
            return end;
        }
        end.seamsInUse = PrintUpdateNoticeIfAny(s, kNoticeWait);
        if (end.error) {
            end.code = ExitCode(end.error);
            (void)s.io.Error(end.error.Text() + "\n");
        }
        return end;
    } catch (const std::bad_alloc&) {
        // Commands report running out of memory as an error themselves; this is what is
        // left outside them. No abort, whose core dump would hold the token.
        return lastResort(s, "out of memory\n");
    } catch (const std::exception& e) {
        try {
            return lastResort(s, "internal error: " + base::Sanitize(e.what()) + "\n");
        } catch (...) {
            return lastResort(s, "internal error\n");
        }
    } catch (...) {
        return lastResort(s, "internal error\n");
    }
}

}  // namespace

Ending Main(Session& s, const std::vector<std::string>& args) {
    return mainWith(s, [&]() -> const std::vector<std::string>& { return args; });
}

Ending Main(Session& s, int argc, char** argv) {
    return mainWith(s, [&] { return sys::ProgramArguments(argc, argv); });
}

}  // namespace cmd

#pragma once
// Opening a URL in the user's web browser.

#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "sys/sys.h"

namespace auth {

// Opens url with the commands named in BROWSER (a ":"-separated list, ";" on Windows, each a
// program with optional space-separated arguments), then with the system's launcher
// (xdg-open, open) or, on Windows, the shell's URL handler, until one succeeds. The URL is
// passed as one argument of its own, never through a shell's command line. Programs are
// looked up in env's PATH.
//
// A launcher is given a moment to report failure through its exit status; one still
// running after that counts as a browser that started (and is left running). The error
// is the first failure: a program that cannot be found or started, or one that exited
// unsuccessfully.
//
// An entry of BROWSER is a program and its arguments separated by blanks; the program may
// be quoted ("C:\Program Files\Rec\rec.exe" --new), and an entry that as a whole names an
// existing file is that program (C:\Program Files\Rec\rec.exe). On Windows a name without
// its extension is found through PATHEXT, and batch files are refused: cmd.exe would parse
// the URL as a command line. note hears of every BROWSER entry that could not be started.
base::Error OpenURL(const sys::Env& env, const std::string& url,
                    const sys::Browser::Notes& note = {});

// OpenURL with the bound on how long a launcher is waited for.
base::Error OpenURL(const sys::Env& env, const std::string& url, base::Duration wait,
                    const sys::Browser::Notes& note = {});

// The prefix of the notes about BROWSER entries that could not be started.
inline constexpr std::string_view kBrowserNotePrefix =
    "Could not start the browser named in BROWSER: ";

// The real browser seam: OpenURL with env (the process environment in main).
class SystemBrowser final : public sys::Browser {
  public:
    explicit SystemBrowser(const sys::Env& env) : env_(env) {}
    base::Error Open(const std::string& url, const Notes& note) override;

  private:
    const sys::Env& env_;
};

}  // namespace auth

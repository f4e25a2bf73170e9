#pragma once
// Opening a URL in the user's web browser.

#include <string>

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
base::Error OpenURL(const sys::Env& env, const std::string& url);

// OpenURL with the bound on how long a launcher is waited for.
base::Error OpenURL(const sys::Env& env, const std::string& url, base::Duration wait);

// The real browser seam: OpenURL with env (the process environment in main).
class SystemBrowser final : public sys::Browser {
  public:
    explicit SystemBrowser(const sys::Env& env) : env_(env) {}
    base::Error Open(const std::string& url) override;

  private:
    const sys::Env& env_;
};

}  // namespace auth

#pragma once
// Starting another program (a browser launcher). The POSIX implementation is
// process_posix.cpp.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace sys {

// What separates the entries of PATH and of BROWSER: ':', or ';' on Windows, whose paths
// hold ':'.
extern const char kListSeparator;

// A name holding a directory separator names a file, not a program to look up in PATH.
bool HasDirSeparator(std::string_view name);
bool IsAbsolutePath(std::string_view path);

// The program that opens a URL for the user, run with the URL as its last argument
// (xdg-open); empty where the shell opens URLs itself, through OpenURLWithShell.
std::vector<std::string> URLLauncher();

// Hands url to the shell's URL handler (ShellExecuteW on Windows): the URL is one string,
// never parsed as a command line. An error where the system has no such handler.
base::Error OpenURLWithShell(const std::string& url);

// Empty when path is an executable file; otherwise why not.
std::string WhyNotExecutable(const std::string& path);

// How a program ended.
struct ProcessEnd {
    int exit_code = 0;  // when it exited
    int signal = 0;     // the signal that terminated it; 0 when it exited
};

// Starts the program at path with args (args[0] is its name) and the standard streams on
// the null device, and waits up to wait for it to end. None when it still runs: it is
// left running, and reaped when it ends. The error names path ("fork/exec <path>: ...").
base::Result<std::optional<ProcessEnd>> StartAndWait(const std::string& path,
                                                     const std::vector<std::string>& args,
                                                     base::Duration wait);

}  // namespace sys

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

// The files a program path may name, in the order they are tried: the path itself on
// POSIX; on Windows the path (when it has an extension) and then the path with each
// extension of pathext (PATHEXT, ";"-separated; the system's default when empty).
std::vector<std::string> ExecutableCandidates(const std::string& path, std::string_view pathext);

// Empty when path is an executable file; otherwise why not. On Windows batch files are
// not: they run through cmd.exe, which parses their arguments as a command line.
std::string WhyNotExecutable(const std::string& path);

// Whether this process was started by the graphical file explorer (its parent is
// explorer.exe); false on systems without one and whenever the parent cannot be found.
bool StartedByExplorer();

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

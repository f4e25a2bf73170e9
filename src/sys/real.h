#pragma once
// The real seams: file descriptors 0, 1, 2, the process environment, the system clock
// and the process working directory.

#include <string>
#include <vector>

#include "sys/files.h"
#include "sys/sys.h"

namespace sys {

class FdOut final : public OutStream {
  public:
    explicit FdOut(int fd) : fd_(fd) {}
    base::Error Write(std::string_view data) override;
    bool IsTerminal() const override;

  private:
    int fd_;
};

class FdIn final : public InStream {
  public:
    explicit FdIn(int fd) : fd_(fd) {}
    Line ReadLine() override;
    Input ReadAll(size_t max_bytes) override;
    bool IsTerminal() const override;

  private:
    int fd_;
};

class RealEnv final : public Env {
  public:
    std::optional<std::string> Lookup(std::string_view name) const override;
};

class RealClock final : public Clock {
  public:
    std::chrono::system_clock::time_point Now() const override;
    base::SteadyTime SteadyNow() const override;
    bool Sleep(const base::Context& ctx, base::Duration d) override;
};

// The working directory as a shell names it: $PWD from env when it is absolute and names
// the current directory (so a directory reached through a symbolic link keeps the path
// it was reached by), else the physical path.
class RealWorkdir final : public Workdir {
  public:
    explicit RealWorkdir(const Env& env) : env_(env) {}
    base::Result<std::string> Getwd() const override;

  private:
    const Env& env_;
};

// The account database and the executable the system reports for this process.
class RealHost final : public Host {
  public:
    std::string AccountHome() const override;
    base::Result<std::string> ExecutablePath() const override;
    bool StartedByExplorer() const override;
    std::string SystemRoot() const override;
};

// A console or terminal (a pipe, a file or /dev/null is not).
bool IsCharDevice(int fd);

// A standard descriptor that was closed at start would be taken by the next file or
// socket opened (libcurl opens a socket pair), and output meant for the terminal would go
// there. Holds each closed one with the null device opened the wrong way round, so that
// writes to 1 and 2 (and reads from 0) still fail with "bad file descriptor".
void OccupyClosedStandardStreams();

// The arguments after the program name, as UTF-8. On Windows they are read wide from the
// command line, since argv is in the ANSI code page wherever the system ignores the
// manifest's UTF-8 one.
std::vector<std::string> ProgramArguments(int argc, char** argv);

}  // namespace sys

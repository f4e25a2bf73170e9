#pragma once
// The real seams: file descriptors 0, 1, 2, the process environment, the system clock
// and the process working directory.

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
    bool Sleep(const base::Context& ctx, base::Duration d) override;
};

// The working directory as a shell names it: $PWD from env when it is absolute and names
// the current directory (so a directory reached through a symbolic link keeps the path
// it was reached by), else the physical path. Without env, always the physical path.
class RealWorkdir final : public Workdir {
  public:
    explicit RealWorkdir(const Env* env = nullptr) : env_(env) {}
    base::Result<std::string> Getwd() const override;

  private:
    const Env* env_;
};

// A console or terminal (a pipe, a file or /dev/null is not).
bool IsCharDevice(int fd);

// "<what>: <strerror(errno)>" as an error, the way Go's *PathError reads:
// "open /x/y: permission denied".
base::Error ErrnoError(std::string_view op, std::string_view path, int err);

}  // namespace sys

#pragma once
// The seams between vantyx and the machine: standard streams with their terminal flags,
// the environment, the working directory, the clock, the web browser, the host (the
// account's home and the running executable) and interrupts. Commands see only these
// interfaces; main() wires the real ones, tests the fakes (testing/fake_system.h).

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "sys/atomic_file.h"
#include "sys/interrupt.h"

namespace sys {

// An output stream (stdout or stderr). Writes are unbuffered: each call reaches the
// destination before it returns.
class OutStream {
  public:
    virtual ~OutStream() = default;
    virtual base::Error Write(std::string_view data) = 0;
    // True when the stream is a character device (a terminal).
    virtual bool IsTerminal() const = 0;
};

// One line read from an input stream.
struct Line {
    std::string text;  // including the final "\n" when there was one
    bool eof = false;  // end of input was reached (text holds what came before it)
    base::Error err;   // a read error other than end of input
};

// All of an input, read up to a limit.
struct Input {
    std::string data;
    bool too_large = false;  // more than the limit arrived; data is then incomplete
    base::Error err;         // a read error other than end of input
};

class InStream {
  public:
    virtual ~InStream() = default;
    // Reads up to and including the next line feed, or to the end of input. Reads no
    // further than that, so the next call continues where this one stopped.
    virtual Line ReadLine() = 0;
    // Reads to the end of input, stopping once more than max_bytes have arrived. The
    // default goes line by line; a stream on a descriptor reads large blocks.
    virtual Input ReadAll(size_t max_bytes);
    virtual bool IsTerminal() const = 0;
};

class Env {
  public:
    virtual ~Env() = default;
    virtual std::optional<std::string> Lookup(std::string_view name) const = 0;
    // The value, or "" when unset.
    std::string Get(std::string_view name) const { return Lookup(name).value_or(""); }
};

class Clock {
  public:
    virtual ~Clock() = default;
    // Wall-clock time, for what is shown or stored (timestamps, cache ages, HTTP dates).
    virtual std::chrono::system_clock::time_point Now() const = 0;
    // Monotonic time, for deadlines: a step of the wall clock (a correction, a resume
    // from suspend) does not move it.
    virtual base::SteadyTime SteadyNow() const = 0;
    // Waits d, or less when ctx ends first. Returns true when ctx ended.
    virtual bool Sleep(const base::Context& ctx, base::Duration d) = 0;
};

class Workdir {
  public:
    virtual ~Workdir() = default;
    virtual base::Result<std::string> Getwd() const = 0;
};

class Browser {
  public:
    // Told one line for each browser the user named that could not be started, before the
    // next way is tried.
    using Notes = std::function<void(const std::string&)>;
    virtual ~Browser() = default;
    // Opens url in the user's web browser; an error when no browser could be started.
    virtual base::Error Open(const std::string& url, const Notes& note) = 0;
};

// What neither the environment nor the working directory tells: the account the program
// runs as and the program itself.
class Host {
  public:
    virtual ~Host() = default;
    // The home directory the account database records for the user; empty when none.
    virtual std::string AccountHome() const = 0;
    // The path of the running executable.
    virtual base::Result<std::string> ExecutablePath() const = 0;
    // Whether the graphical file explorer started this process (a double click on the
    // executable) rather than a console; false wherever the system cannot tell.
    virtual bool StartedByExplorer() const = 0;
    // The directory the system's own records lie below, such as the package database in
    // var/lib/dpkg ("/" on POSIX systems); empty where there are none to look at.
    virtual std::string SystemRoot() const = 0;
};

// Everything a command may touch besides the network and the files it only reads. Every seam is a
// reference, so that none can be left unwired.
struct System {
    InStream& in;
    OutStream& out;
    OutStream& err;
    Env& env;
    Clock& clock;
    Workdir& wd;
    Browser& browser;
    Host& host;
    // Ctrl-C, for the commands that follow something until it ends.
    Interrupts& interrupts;
    AtomicWriter& files;  // replaces the files a command saves
};

}  // namespace sys

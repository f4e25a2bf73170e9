#pragma once
// A program run on a pseudo-terminal, driven like a person at the keyboard: its standard
// input and standard error are the terminal (so it asks its questions there), its
// standard output goes to a file, so that results can be compared exactly.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

class TerminalRun {
  public:
    // Starts argv[0] with exactly env, in cwd, with standard output into out_path and
    // SIGINT at its default action (as in an interactive shell).
    TerminalRun(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                const std::string& cwd, const std::string& out_path);
    ~TerminalRun();
    TerminalRun(const TerminalRun&) = delete;
    TerminalRun& operator=(const TerminalRun&) = delete;

    // Waits until text appears on the terminal after what the last Expect matched.
    // Line ends read as "\n" (the terminal's "\r\n" folded). False when the program
    // ends or the time-out passes first.
    bool Expect(std::string_view text,
                std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Types keys ("\r" is Enter, "\x04" Ctrl-D at the start of a line ends input, "\x03"
    // is Ctrl-C).
    void Send(std::string_view keys);
    // Waits for the program to end: its exit status, 128 + the signal that killed it,
    // or -1 on time-out (the program is then killed).
    int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(30));

    // Everything shown on the terminal so far, line ends folded.
    const std::string& transcript() const { return transcript_; }

  private:
    // Reads what the terminal has within the time given: 1 read, 0 nothing yet, -1 closed.
    int Pump(std::chrono::milliseconds wait);

    pid_t pid_ = -1;
    int master_ = -1;
    int status_ = -1;
    bool exited_ = false;
    std::string transcript_;
    size_t matched_ = 0;
};

}  // namespace e2e

/*
 * Starts a program on a pseudo-terminal and collects what it shows there, while its standard
 * output goes to a file. Expect and Wait both read through Pump, which appends to one transcript,
 * so output is kept whichever of them happens to read it. Expect moves a mark through that
 * transcript, and Send writes keys to the same terminal. Once the program has been reaped, exited_
 * keeps its process ID from being used again.
 */
#include "terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace e2e {

using Clock = std::chrono::steady_clock;

TerminalRun::TerminalRun(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         const std::string& cwd, const std::string& out_path) {
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // pid_ and master_ stay -1, so later calls return at once instead of touching a process.
    if (out < 0) return;

    pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
        // Background jobs of a non-interactive shell inherit an ignored SIGINT.
        ::signal(SIGINT, SIG_DFL);
        // A blocked signal stays blocked across execve, so the mask is cleared as well.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // Standard output moves from the terminal to the file. The copy made by dup2 does not
        // inherit close-on-exec, so it survives execve.
        if (::dup2(out, 1) < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(127);
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    ::close(out);
    // Keeps programs started later from holding this terminal open.
    if (master_ >= 0) ::fcntl(master_, F_SETFD, FD_CLOEXEC);
}

TerminalRun::~TerminalRun() {
    if (pid_ > 0 && !exited_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
}

int TerminalRun::Pump(std::chrono::milliseconds wait) {
    if (master_ < 0) return -1;
    pollfd p{master_, POLLIN, 0};
    int n = ::poll(&p, 1, static_cast<int>(wait.count()));
    if (n < 0) return errno == EINTR ? 0 : -1;
    if (n == 0) return 0;
    char buf[4096];
    ssize_t got = ::read(master_, buf, sizeof buf);
    if (got <= 0) return -1;  // EIO: the program closed its side
    for (ssize_t i = 0; i < got; ++i)
        if (buf[i] != '\r') transcript_ += buf[i];
    return 1;
}

bool TerminalRun::Expect(std::string_view text, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Searches the whole unmatched part each time, so text split over two reads is still
        // found, and a repeated prompt must appear again to match again.
        if (auto at = transcript_.find(text, matched_); at != std::string::npos) {
            matched_ = at + text.size();
            return true;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || Pump(std::min(left, std::chrono::milliseconds(200))) < 0) {
            // The last read may have brought the text, so it is searched once more before giving
            // up.
            return transcript_.find(text, matched_) != std::string::npos;
        }
    }
}

void TerminalRun::Send(std::string_view keys) {
    while (master_ >= 0 && !keys.empty()) {
        ssize_t n = ::write(master_, keys.data(), keys.size());
        if (n <= 0) return;
        // A write may take only part of the keys; the loop sends the rest.
        keys.remove_prefix(static_cast<size_t>(n));
    }
}

int TerminalRun::Wait(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return -1;
    const auto deadline = Clock::now() + timeout;
    while (!exited_) {
        int st = 0;
        pid_t r = ::waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            exited_ = true;
            // A program ended by SIGINT, signal 2, gives 130.
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            break;
        }
        if (Clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            exited_ = true;
            return -1;
        }
        // Keep reading, so that a program writing to the terminal never blocks.
        if (Pump(std::chrono::milliseconds(50)) < 0) ::usleep(10000);
    }
    // Collects what the program wrote just before it ended.
    while (Pump(std::chrono::milliseconds(0)) > 0) {
    }
    return status_;
}

}  // namespace e2e

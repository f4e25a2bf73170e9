#pragma once
// Ctrl-C for the commands that follow something until it ends. Every other command keeps
// the default action of SIGINT; these watch it only while they follow, so that they can
// stop at once, tidy the terminal and then still end the way an interrupted program does.

#include <atomic>
#include <functional>
#include <memory>

namespace sys {

// Held while a command follows; releasing it ends the watching.
class InterruptWatch {
  public:
    virtual ~InterruptWatch() = default;
};

class Interrupts {
  public:
    virtual ~Interrupts() = default;
    // Until the returned watch is released, the first interrupt calls on_interrupt once,
    // from a thread of its own (never from a signal handler).
    virtual std::unique_ptr<InterruptWatch> Watch(std::function<void()> on_interrupt) = 0;
    // An interrupt arrived while something watched.
    virtual bool Interrupted() const = 0;
    // Ends the process the way an interrupted program ends, once the command the interrupt
    // stopped has tidied up. The real one never returns; a fake records the call.
    virtual void EndByInterrupt() = 0;
};

// SIGINT of the process. A SIGINT that was ignored when the watch began (background jobs
// of a non-interactive shell) stays ignored and is never reported.
class SigintInterrupts final : public Interrupts {
  public:
    std::unique_ptr<InterruptWatch> Watch(std::function<void()> on_interrupt) override;
    bool Interrupted() const override { return interrupted_.load(); }
    void EndByInterrupt() override { Reraise(); }

    // Ends the process by SIGINT's default action, as if nobody had watched, once every
    // named temporary file is removed (EndBySignalRemovingTemps).
    [[noreturn]] static void Reraise();

  private:
    std::atomic<bool> interrupted_{false};
};

}  // namespace sys

#pragma once
// A context in Go's sense: cancellation plus an optional deadline, shared by everything
// one command does. Contexts are cheap handles to shared state; a child ends when its
// parent ends. Waiting through Wait() wakes at once on cancellation or deadline.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "base/error.h"

namespace base {

using Duration = std::chrono::nanoseconds;
using SteadyClock = std::chrono::steady_clock;
using SteadyTime = SteadyClock::time_point;

// The two context errors, recognised by identity (also when wrapped).
const Error& ErrCanceled();          // "context canceled"
const Error& ErrDeadlineExceeded();  // "context deadline exceeded"

class Context {
  public:
    using CancelFunc = std::function<void()>;

    // A context that never ends.
    static Context Background();
    static std::pair<Context, CancelFunc> WithCancel(const Context& parent);
    static std::pair<Context, CancelFunc> WithDeadline(const Context& parent, SteadyTime deadline);
    static std::pair<Context, CancelFunc> WithTimeout(const Context& parent, Duration timeout);

    // Empty while the context is live; ErrCanceled() or ErrDeadlineExceeded() afterwards.
    Error Err() const;
    bool Done() const { return static_cast<bool>(Err()); }

    // The earliest deadline of this context and its ancestors.
    std::optional<SteadyTime> Deadline() const;

    // Blocks for up to d. Returns true when the context ended (before or during the wait).
    bool Wait(Duration d) const;

    struct State;

  private:
    explicit Context(std::shared_ptr<State> s) : s_(std::move(s)) {}
    std::shared_ptr<State> s_;
};

}  // namespace base

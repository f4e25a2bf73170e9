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

// t + d, held at the clock's ends instead of wrapping around: a huge wait stays huge, a
// huge negative one stays in the past.
template <class Clock, class Dur>
constexpr std::chrono::time_point<Clock, Dur> SaturatingAdd(std::chrono::time_point<Clock, Dur> t,
                                                            Duration d) {
    using TimePoint = std::chrono::time_point<Clock, Dur>;
    const auto step = std::chrono::duration_cast<Dur>(d);
    if (step > Dur::zero() && t > TimePoint::max() - step) return TimePoint::max();
    if (step < Dur::zero() && t < TimePoint::min() - step) return TimePoint::min();
    return t + step;
}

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
    // A time-out beyond the clock's range gives no deadline of its own, never an early one.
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

/*
 * Exercises cancellation, deadlines, waiting and saturating addition through the public interface,
 * against the real steady clock. Ends are checked by identity with Is(), not just by text.
 * Time-outs of an hour stand for "not yet", while actual sleeps stay at 20 ms or less.
 */
#include "base/context.h"

#include <gtest/gtest.h>

#include <thread>

namespace base {
namespace {

using std::chrono::hours;
using std::chrono::milliseconds;

TEST(ContextTest, CancelEndsTheContextAndItsChildren) {
    auto [parent, cancel] = Context::WithCancel(Context::Background());
    auto [child, cancelChild] = Context::WithTimeout(parent, hours(1));
    EXPECT_FALSE(child.Done());
    cancel();
    EXPECT_TRUE(Is(parent.Err(), ErrCanceled()));
    // The child's own deadline is an hour off, so this error can only have come down from the
    // parent.
    EXPECT_TRUE(Is(child.Err(), ErrCanceled()));
    EXPECT_EQ(child.Err().Text(), "context canceled");
    cancelChild();  // a later cancel changes nothing
    EXPECT_TRUE(Is(child.Err(), ErrCanceled()));
    // Ends travel down only, so the shared background state stays live for the tests that follow.
    EXPECT_FALSE(Context::Background().Done());
}

TEST(ContextTest, DeadlinePasses) {
    // The deadline is the moment of the call, and Check counts now == deadline as passed, so no
    // sleep is needed.
    auto [ctx, cancel] = Context::WithTimeout(Context::Background(), Duration::zero());
    EXPECT_TRUE(Is(ctx.Err(), ErrDeadlineExceeded()));
    EXPECT_EQ(ctx.Err().Text(), "context deadline exceeded");
    // A child never outlives its parent's deadline.
    auto [child, c2] = Context::WithTimeout(ctx, hours(1));
    EXPECT_TRUE(child.Done());
    EXPECT_EQ(child.Deadline(), ctx.Deadline());
    cancel();
    c2();
}

TEST(ContextTest, SaturatingAdd) {
    using T = SteadyTime;
    const T mid(std::chrono::hours(1));
    // With mid at 1 h, adding Duration::max() saturates because 1 h > max - max = 0, while adding
    // Duration::min() fits because 1 h is not below min - min = 0.
    struct Case {
        T t;
        Duration d;
        T want;
    } cases[] = {
        {mid, hours(2), mid + hours(2)},
        {mid, -hours(2), mid - hours(2)},
        {mid, Duration::max(), T::max()},
        {mid, Duration::min(), T::min() + hours(1)},  // still representable
        {T::max() - hours(1), hours(2), T::max()},
        {T::min() + hours(1), -hours(2), T::min()},
        {T::min(), Duration::min(), T::min()},
        {T::max(), Duration::zero(), T::max()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SaturatingAdd(c.t, c.d), c.want) << c.d.count();
    }
}

TEST(ContextTest, TimeoutsBeyondTheClock) {
    // 2562047h (the whole hours of the longest duration) does not fit after an uptime of
    // 47 minutes, the longest duration after any: no deadline, never one already passed.
    for (Duration d : {Duration(hours(2562047)), Duration::max()}) {
        auto [ctx, cancel] = Context::WithTimeout(Context::Background(), d);
        EXPECT_FALSE(ctx.Done()) << d.count();
        // Only the longest duration is sure to overflow; for the other, having a deadline depends
        // on how long the clock has run.
        if (d == Duration::max()) {
            EXPECT_EQ(ctx.Deadline(), std::nullopt);
        }
        cancel();
        EXPECT_TRUE(Is(ctx.Err(), ErrCanceled()));
    }
    auto [past, cancel] = Context::WithTimeout(Context::Background(), Duration::min());
    EXPECT_TRUE(Is(past.Err(), ErrDeadlineExceeded()));
    cancel();
}

TEST(ContextTest, WaitWakesAtOnceOnCancel) {
    auto [ctx, cancel] = Context::WithCancel(Context::Background());
    // The thread holds its own copy of the cancel function. It must be joined before the test
    // returns, since destroying a joinable std::thread terminates the program.
    std::thread t([cancel = cancel] {
        std::this_thread::sleep_for(milliseconds(20));
        cancel();
    });
    // An hour's wait that ends with the cancellation (the test would hang otherwise).
    EXPECT_TRUE(ctx.Wait(hours(1)));
    t.join();
}

TEST(ContextTest, WaitEndsAtTheDeadline) {
    auto [ctx, cancel] = Context::WithTimeout(Context::Background(), milliseconds(20));
    EXPECT_TRUE(ctx.Wait(hours(1)));
    EXPECT_TRUE(Is(ctx.Err(), ErrDeadlineExceeded()));
    cancel();
    auto [live, c2] = Context::WithCancel(Context::Background());
    // False means the millisecond ran out with the context still live.
    EXPECT_FALSE(live.Wait(milliseconds(1)));
    c2();
}

}  // namespace
}  // namespace base

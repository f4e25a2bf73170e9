/*
 * Exercises the SIGINT watch with real signals raised in the test process. The disposition of
 * SIGINT is shared by the whole process, so each test that changes it must put the default back
 * before the next one runs. Callbacks arrive on another thread, so counters are atomic and results
 * are polled or given a short sleep.
 */
#include "sys/interrupt.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace sys {
namespace {

using namespace std::chrono_literals;

void (*currentHandler())(int) {
    struct sigaction sa {};
    sigaction(SIGINT, nullptr, &sa);
    return sa.sa_handler;
}

bool waitFor(const std::atomic<int>& v, int want) {
    // Sleeps at least 5 seconds in total before giving up; a count that jumps past want also
    // fails.
    for (int i = 0; i < 5000 && v.load() != want; ++i) std::this_thread::sleep_for(1ms);
    return v.load() == want;
}

TEST(SigintInterrupts, CallsBackOnceFromAnotherThreadAndRestoresTheDefaultAfterwards) {
    ASSERT_EQ(currentHandler(), SIG_DFL);
    SigintInterrupts ints;
    std::atomic<int> calls{0};
    std::thread::id caller;
    {
        auto watch = ints.Watch([&] {
            // Written before the atomic increment, so once waitFor sees 1 the plain variable can
            // be read without a race.
            caller = std::this_thread::get_id();
            ++calls;
        });
        EXPECT_NE(currentHandler(), SIG_DFL);
        EXPECT_FALSE(ints.Interrupted());
        raise(SIGINT);
        raise(SIGINT);  // a second Ctrl-C changes nothing
        ASSERT_TRUE(waitFor(calls, 1));
        EXPECT_TRUE(ints.Interrupted());
        EXPECT_NE(caller, std::this_thread::get_id());
    }
    // Leaving the scope joined the watching thread, so this count is final.
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(currentHandler(), SIG_DFL);

    // A later watch does not see the bytes the earlier one left.
    SigintInterrupts again;
    std::atomic<int> later{0};
    {
        auto watch = again.Watch([&] { ++later; });
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(later.load(), 0);
    EXPECT_FALSE(again.Interrupted());
}

TEST(SigintInterrupts, AnInheritedIgnoreStaysIgnored) {
    signal(SIGINT, SIG_IGN);
    SigintInterrupts ints;
    std::atomic<int> calls{0};
    {
        auto watch = ints.Watch([&] { ++calls; });
        EXPECT_EQ(currentHandler(), SIG_IGN);
        raise(SIGINT);
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(calls.load(), 0);
    EXPECT_FALSE(ints.Interrupted());
    signal(SIGINT, SIG_DFL);
}

TEST(SigintInterruptsDeathTest, ReraiseEndsTheProcessBySigint) {
    // The statement runs in a child process, so the fatal signal spares the test runner.
    EXPECT_EXIT(
        {
            SigintInterrupts ints;
            auto watch = ints.Watch([] {});
            SigintInterrupts::Reraise();
        },
        ::testing::KilledBySignal(SIGINT), "");
}

}  // namespace
}  // namespace sys

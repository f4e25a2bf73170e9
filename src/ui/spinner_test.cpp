/*
 * Checks the spinner by what reaches its stream: a recording stream keeps each write as a separate
 * string, so frames can be compared whole and clearing writes counted. Typically a test starts a
 * spinner with a short interval, blocks until enough writes have come, stops it and reads the
 * final list. Stop joins the drawing thread, so that list no longer changes.
 */
#include "ui/spinner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace ui {
namespace {

using namespace std::chrono_literals;

// Carriage return, then the terminal sequence that erases to the end of the line. Frames begin
// with it too, so only a comparison of the whole string tells a bare clear from a frame.
const std::string kClear = "\r\33[K";

// Records every write separately so frames can be told apart, and lets a test wait for
// the drawing thread to produce a number of them.
class Recorder final : public sys::OutStream {
  public:
    // Called from the drawing thread as well as the test's own, hence the lock. The data is copied
    // because the view may point into a temporary string, as it does for frames.
    base::Error Write(std::string_view data) override {
        {
            std::lock_guard<std::mutex> lock(mu_);
            writes_.emplace_back(data);
        }
        cv_.notify_all();
        return {};
    }
    bool IsTerminal() const override { return true; }

    // The writes once there are at least n (a generous bound keeps a broken spinner from
    // hanging the test run; the assertions never depend on timing).
    std::vector<std::string> WaitFor(size_t n) {
        std::unique_lock<std::mutex> lock(mu_);
        // After 30 seconds the wait gives up and the list may hold fewer than n writes, so check
        // the size before indexing it.
        cv_.wait_for(lock, 30s, [&] { return writes_.size() >= n; });
        return writes_;
    }
    // pred runs with mu_ held, so it must look only at the list it is given; calling writes() from
    // it would lock mu_ a second time.
    template <typename Pred>
    std::vector<std::string> WaitUntil(Pred pred) {
        std::unique_lock<std::mutex> lock(mu_);
        cv_.wait_for(lock, 30s, [&] { return pred(writes_); });
        return writes_;
    }
    std::vector<std::string> writes() {
        std::lock_guard<std::mutex> lock(mu_);
        return writes_;
    }

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<std::string> writes_;
};

std::string Frame(size_t k, const std::string& msg) {
    return kClear + std::string(Spinner::kFrames[k % 10]) + " " + msg;
}

TEST(SpinnerTest, FramesCycleInOrderAndStopClearsTheLine) {
    Recorder out;
    Spinner s(out, "Working", true, 1ms);
    s.Start();
    // Twelve frames are one cycle of ten plus two, enough to see the wrap at index 10.
    auto w = out.WaitFor(12);
    s.Stop();
    ASSERT_GE(w.size(), 12u);
    EXPECT_EQ(w[0], "\r\33[K\u280B Working");
    EXPECT_EQ(w[1], "\r\33[K\u2819 Working");
    EXPECT_EQ(w[9], "\r\33[K\u280F Working");
    EXPECT_EQ(w[10], w[0]);  // the eleventh frame starts the cycle again
    EXPECT_EQ(w[11], w[1]);

    auto all = out.writes();
    // More than twelve frames may have been drawn by now. The bound k + 1 leaves out the last
    // write, which is the clear from Stop.
    for (size_t k = 0; k + 1 < all.size(); ++k) EXPECT_EQ(all[k], Frame(k, "Working")) << k;
    EXPECT_EQ(all.back(), kClear);
}

TEST(SpinnerTest, UpdateShowsInLaterFrames) {
    Recorder out;
    Spinner s(out, "first", true, 1ms);
    s.Start();
    // Without this wait the update could come before the first tick, and frame 0 would already
    // show the new text.
    out.WaitFor(1);
    s.Update("second");
    auto w = out.WaitUntil([](const std::vector<std::string>& ws) {
        return std::count_if(ws.begin(), ws.end(),
                             [](const std::string& x) { return x.ends_with(" second"); }) >= 2;
    });
    s.Stop();
    auto all = out.writes();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all[0], Frame(0, "first"));
    auto first_new = std::find_if(all.begin(), all.end(),
                                  [](const std::string& x) { return x.ends_with(" second"); });
    ASSERT_NE(first_new, all.end());
    // No later frame may go back to the old text. Taking the frame number from the start of the
    // list also proves that Update does not restart the cycle.
    for (auto it = first_new; it + 1 != all.end(); ++it) {
        EXPECT_EQ(*it, Frame(static_cast<size_t>(it - all.begin()), "second"));
    }
    EXPECT_EQ(all.back(), kClear);
}

TEST(SpinnerTest, StopTwiceClearsOnce) {
    Recorder out;
    Spinner s(out, "msg", true, 1ms);
    s.Start();
    out.WaitFor(2);
    s.Stop();
    auto after_first = out.writes();
    s.Stop();
    auto all = out.writes();
    EXPECT_EQ(all, after_first);  // nothing drawn or cleared after the first Stop
    EXPECT_EQ(std::count(all.begin(), all.end(), kClear), 1);
    EXPECT_EQ(all.back(), kClear);
}

TEST(SpinnerTest, StopBeforeFirstTickDrawsNoFrame) {
    Recorder out;
    Spinner s(out, "msg", true, std::chrono::hours(1));
    s.Start();
    s.Stop();  // returns at once: the drawing thread is woken, not waited out
    EXPECT_EQ(out.writes(), std::vector<std::string>{kClear});
}

TEST(SpinnerTest, StartAfterStopDrawsNothing) {
    Recorder out;
    {
        Spinner s(out, "msg", true, 1ms);
        s.Stop();
        // stopped_ is already set, so Start returns before it touches started_; the destructor
        // then skips Stop, and the one clear comes from the explicit call.
        s.Start();
    }
    EXPECT_EQ(out.writes(), std::vector<std::string>{kClear});
}

TEST(SpinnerTest, NotAnimatedPrintsMessageOnce) {
    Recorder out;
    Spinner s(out, "Starting", false, 1ms);
    s.Start();
    s.Update("ignored");
    s.Stop();
    s.Stop();
    EXPECT_EQ(out.writes(), std::vector<std::string>{"Starting\n"});
}

TEST(SpinnerTest, ConcurrentStopsClearOnce) {
    Recorder out;
    Spinner s(out, "msg", true, 1ms);
    s.Start();
    out.WaitFor(1);
    std::vector<std::thread> ts;
    for (int i = 0; i < 4; ++i) ts.emplace_back([&] { s.Stop(); });
    for (auto& t : ts) t.join();
    auto all = out.writes();
    EXPECT_EQ(std::count(all.begin(), all.end(), kClear), 1);
}

TEST(SpinnerTest, UpdatesFromAnotherThreadWhileDrawing) {
    Recorder out;
    Spinner s(out, "m0", true, 1ms);
    s.Start();
    std::thread updater([&] {
        for (int i = 1; i <= 200; ++i) s.Update("m" + std::to_string(i));
    });
    updater.join();
    out.WaitUntil([](const std::vector<std::string>& ws) {
        return !ws.empty() && ws.back().ends_with(" m200");
    });
    s.Stop();
    // Every frame carries one whole message, never a mix of two.
    auto all = out.writes();
    for (size_t k = 0; k + 1 < all.size(); ++k) {
        // The message follows the first space, since neither the clear sequence nor the Braille
        // character contains one.
        auto msg = all[k].substr(all[k].find(' ') + 1);
        ASSERT_EQ(all[k], Frame(k, msg));
        ASSERT_EQ(msg[0], 'm');
        EXPECT_LE(std::stoi(msg.substr(1)), 200);
    }
}

TEST(SpinnerTest, DestroyingARunningSpinnerStopsIt) {
    Recorder out;
    {
        Spinner s(out, "msg", true, 1ms);
        s.Start();
        out.WaitFor(1);
    }
    // The destructor has joined the drawing thread by now. The recorder is declared outside the
    // block because that destructor still writes to it.
    auto all = out.writes();
    EXPECT_EQ(all.back(), kClear);
    EXPECT_EQ(std::count(all.begin(), all.end(), kClear), 1);
}

}  // namespace
}  // namespace ui

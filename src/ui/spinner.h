#pragma once
// A one-line progress indicator on a terminal: a Braille frame and a message, redrawn in
// place every interval by a drawing thread, with a message the waiting code may replace
// at any time. Where the terminal may not be animated it prints its message once.
// Commands show one through IOStreams::StartProgress, which decides whether it animates.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "base/context.h"
#include "sys/sys.h"

namespace ui {

class Spinner {
  public:
    static constexpr std::array<std::string_view, 10> kFrames = {
        "\u280B", "\u2819", "\u2839", "\u2838", "\u283C",
        "\u2834", "\u2826", "\u2827", "\u2807", "\u280F"};
    static constexpr base::Duration kInterval = std::chrono::milliseconds(100);

    // animate: whether the terminal may be animated (IOStreams::ColorEnabled).
    Spinner(sys::OutStream& w, std::string msg, bool animate, base::Duration interval = kInterval);
    // Stops a started spinner still running, so that no thread outlives it.
    ~Spinner();

    Spinner(const Spinner&) = delete;
    Spinner& operator=(const Spinner&) = delete;

    // Starts animating (the first frame comes one interval later), or prints the message
    // once with a line feed. Returns at once; a second call, or one after Stop, does nothing.
    void Start();
    // Replaces the message; the next frame shows it. Safe from any thread.
    void Update(std::string msg);
    // Ends the animation and clears its line. Only the first call has an effect.
    void Stop();
    // Whether it was made to animate (its frames then own the current line).
    bool animates() const { return animate_; }

  private:
    void run();
    std::shared_ptr<const std::string> message() const;

    sys::OutStream& w_;
    const bool animate_;
    const base::Duration interval_;
    // The message is swapped whole under a short lock (libstdc++ 12's atomic<shared_ptr>
    // is not understood by ThreadSanitizer); frames are written outside it.
    mutable std::mutex msg_mu_;
    std::shared_ptr<const std::string> msg_;
    std::atomic<bool> started_{false};
    std::atomic<bool> stopped_{false};
    std::mutex mu_;  // guards stop_ for the drawing thread's timed wait
    std::condition_variable cv_;
    bool stop_ = false;
    std::thread drawer_;
};

}  // namespace ui

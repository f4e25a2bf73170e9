#include "ui/spinner.h"

#include <fmt/format.h>

#include <new>
#include <system_error>
#include <utility>

namespace ui {

Spinner::Spinner(sys::OutStream& w, std::string msg, bool animate, base::Duration interval)
    : w_(w),
      animate_(animate),
      interval_(interval),
      msg_(std::make_shared<const std::string>(std::move(msg))) {}

Spinner::~Spinner() {
    if (started_.load()) Stop();
}

std::shared_ptr<const std::string> Spinner::message() const {
    std::lock_guard<std::mutex> lock(msg_mu_);
    return msg_;
}

void Spinner::Start() {
    // Not restarted after Stop: nothing would stop the new thread.
    if (stopped_.load() || started_.exchange(true)) return;
    if (!animate_) {
        (void)w_.Write(*message() + "\n");
        return;
    }
    try {
        drawer_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // No thread to be had (memory or threads exhausted): the message without animation.
        (void)w_.Write(*message() + "\n");
    }
}

void Spinner::Update(std::string msg) {
    auto next = std::make_shared<const std::string>(std::move(msg));
    std::lock_guard<std::mutex> lock(msg_mu_);
    // After the swap next holds the old text. It is declared before lock, so it is destroyed after
    // the unlock and the old string is released outside the lock.
    msg_.swap(next);
}

void Spinner::run() {
    // Ticks stay on the start + k*interval grid; ticks missed while writing are dropped.
    auto next = base::SteadyClock::now() + interval_;
    for (size_t k = 0;; ++k) {
        {
            std::unique_lock<std::mutex> lock(mu_);
            if (cv_.wait_until(lock, next, [this] { return stop_; })) return;
        }
        try {
            (void)w_.Write(fmt::format("\r\33[K{} {}", kFrames[k % kFrames.size()], *message()));
        } catch (const std::bad_alloc&) {
            // A frame is dropped: an exception leaving the thread would abort the process.
        }
        next += interval_;
        auto now = base::SteadyClock::now();
        if (next <= now) next = now + interval_;
    }
}

void Spinner::Stop() {
    if (!animate_) return;
    if (stopped_.exchange(true)) return;
    {
        std::lock_guard<std::mutex> lock(mu_);
        // Set under mu_, so the drawing thread cannot miss it between testing stop_ and going to
        // sleep.
        stop_ = true;
    }
    cv_.notify_all();
    // Joining before clearing guarantees no frame lands after the cleared line.
    if (drawer_.joinable()) drawer_.join();
    (void)w_.Write("\r\33[K");
}

}  // namespace ui

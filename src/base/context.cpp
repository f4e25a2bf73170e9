/*
 * Keeps contexts as a tree of shared states, where a child owns its parent and the parent refers
 * to its children weakly. An end is recorded once, under that state's mutex, and then handed down
 * the tree, never up. No timer runs: a passed deadline becomes an error when Err() or Wait() next
 * looks at the clock.
 */
#include "base/context.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace base {

const Error& ErrCanceled() {
    static const Error e = Error::New("context canceled");
    return e;
}

const Error& ErrDeadlineExceeded() {
    static const Error e = Error::New("context deadline exceeded");
    return e;
}

struct Context::State {
    std::mutex mu;
    std::condition_variable cv;
    Error err;
    std::optional<SteadyTime> deadline;  // effective: already the minimum over ancestors
    std::shared_ptr<State> parent;
    std::vector<std::weak_ptr<State>> children;
    bool never_ends = false;  // the background context: children need not register

    // The first reason wins and later calls change nothing. Children are taken out under the lock
    // but ended after its release, so End never holds two states' mutexes at once.
    void End(const Error& why) {
        std::vector<std::weak_ptr<State>> kids;
        {
            std::lock_guard<std::mutex> lock(mu);
            if (err) return;
            err = why;
            kids.swap(children);
        }
        cv.notify_all();
        for (auto& k : kids) {
            if (auto c = k.lock()) c->End(why);
        }
    }

    Error Check() {
        {
            std::lock_guard<std::mutex> lock(mu);
            if (err) return err;
            if (!deadline || SteadyClock::now() < *deadline) return Error();
        }
        // The lock is released first because End takes the same non-recursive mutex. A cancel may
        // slip into that gap, so err is read again below rather than assumed to be the deadline
        // error.
        End(ErrDeadlineExceeded());
        std::lock_guard<std::mutex> lock(mu);
        return err;
    }
};

Context Context::Background() {
    static const std::shared_ptr<State> bg = [] {
        auto s = std::make_shared<State>();
        // Without this, entries for finished children would pile up in a list that lives as long
        // as the process.
        s->never_ends = true;
        return s;
    }();
    return Context(bg);
}

namespace {

std::shared_ptr<Context::State> NewChild(const std::shared_ptr<Context::State>& parent,
                                         std::optional<SteadyTime> deadline) {
    auto s = std::make_shared<Context::State>();
    s->parent = parent;
    s->deadline = deadline;
    Error parent_err;
    {
        std::lock_guard<std::mutex> lock(parent->mu);
        // A child asking for 60 s under a parent due in 10 s gets 10 s; one asking for no deadline
        // inherits the 10 s.
        if (parent->deadline && (!s->deadline || *parent->deadline < *s->deadline)) {
            s->deadline = parent->deadline;
        }
        parent_err = parent->err;
        // Reading err and registering share one lock, so a concurrent End either finds the child
        // in the list or has already set the error passed on below.
        if (!parent_err && !parent->never_ends) parent->children.push_back(s);
    }
    if (parent_err) s->End(parent_err);
    return s;
}

}  // namespace

std::pair<Context, Context::CancelFunc> Context::WithCancel(const Context& parent) {
    auto s = NewChild(parent.s_, std::nullopt);
    // Weak, so that a kept cancel function does not keep the state alive; once the state is gone,
    // calling it does nothing.
    std::weak_ptr<State> w = s;
    return {Context(s), [w] {
                if (auto st = w.lock()) st->End(ErrCanceled());
            }};
}

std::pair<Context, Context::CancelFunc> Context::WithDeadline(const Context& parent,
                                                              SteadyTime deadline) {
    auto s = NewChild(parent.s_, deadline);
    std::weak_ptr<State> w = s;
    return {Context(s), [w] {
                if (auto st = w.lock()) st->End(ErrCanceled());
            }};
}

std::pair<Context, Context::CancelFunc> Context::WithTimeout(const Context& parent,
                                                             Duration timeout) {
    const auto deadline = SaturatingAdd(SteadyClock::now(), timeout);
    // Past the clock's end there is no deadline at all.
    if (deadline == SteadyTime::max()) return WithCancel(parent);
    return WithDeadline(parent, deadline);
}

Error Context::Err() const {
    return s_->Check();
}

std::optional<SteadyTime> Context::Deadline() const {
    std::lock_guard<std::mutex> lock(s_->mu);
    return s_->deadline;
}

bool Context::Wait(Duration d) const {
    const auto until = SaturatingAdd(SteadyClock::now(), d);
    for (;;) {
        if (Err()) return true;
        auto now = SteadyClock::now();
        if (now >= until) return static_cast<bool>(Err());
        auto wake = until;
        std::unique_lock<std::mutex> lock(s_->mu);
        // With d of an hour and a deadline in 20 ms, the sleep ends at 20 ms and Err() on the next
        // pass records the deadline error.
        if (s_->deadline && *s_->deadline < wake) wake = *s_->deadline;
        if (s_->err) return true;
        s_->cv.wait_until(lock, wake, [&] { return static_cast<bool>(s_->err); });
    }
}

}  // namespace base

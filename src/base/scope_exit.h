#pragma once
// Runs a function when the scope it was made in ends, however it ends:
//
//     auto [ctx, cancel] = base::Context::WithTimeout(parent, d);
//     base::ScopeExit cancelOnReturn(cancel);

#include <utility>

namespace base {

template <typename F>
class [[nodiscard]] ScopeExit {
  public:
    explicit ScopeExit(F f) : f_(std::move(f)) {}
    ~ScopeExit() { f_(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

  private:
    F f_;
};

}  // namespace base

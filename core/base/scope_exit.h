#pragma once

#include <utility>

namespace corvane {

// Runs its action when the scope is left, by return or by exception, so that a step's
// clean-up cannot be skipped by any path out of it.
template <typename Action>
class ScopeExit {
 public:
  explicit ScopeExit(Action action) : action_(std::move(action)) {}
  ~ScopeExit() { action_(); }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

 private:
  Action action_;
};

}  // namespace corvane

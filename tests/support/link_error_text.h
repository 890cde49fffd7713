#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "link/link_error.h"

namespace corvane::testing {

// The text of the LinkError that `action` raises, or `none` when it raises none, so that a
// test compares the outcome of an exchange with the user's text in one expectation.
inline std::string LinkErrorText(const std::function<void()>& action, std::string_view none) {
  try {
    action();
  } catch (const LinkError& e) {
    return e.what();
  }
  return std::string(none);
}

}  // namespace corvane::testing

#pragma once

#include <string>
#include <string_view>

namespace corvane {

// Puts `value` in place of the first "%s" of `pattern`.
inline std::string FormatText(std::string_view pattern, std::string_view value) {
  std::string result(pattern);
  if (auto at = result.find("%s"); at != std::string::npos) result.replace(at, 2, value);
  return result;
}

}  // namespace corvane

#pragma once

#include <string>
#include <string_view>

namespace corvane {

// Puts `value` in place of the first "%s" of `pattern`.
inline std::string FormatText(std::string_view pattern, std::string_view value) {
  const auto at = pattern.find("%s");
  if (at == std::string_view::npos) return std::string(pattern);
  std::string result;
  result.reserve(pattern.size() + value.size());
  result.append(pattern.substr(0, at)).append(value).append(pattern.substr(at + 2));
  return result;
}

}  // namespace corvane

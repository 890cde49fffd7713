#pragma once

#include <initializer_list>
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

// Puts values[0] in place of "%1", values[1] of "%2" and so on (up to "%9") in `pattern`, in one
// pass, so that a value holding "%2" stays as it is and a translation may order them its own way.
inline std::string FormatValues(std::string_view pattern,
                                std::initializer_list<std::string_view> values) {
  std::string result;
  result.reserve(pattern.size() + 32);
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' &&
        pattern[i + 1] <= '9') {
      const auto index = static_cast<size_t>(pattern[i + 1] - '1');
      if (index < values.size()) {
        result.append(values.begin()[index]);
        ++i;
        continue;
      }
    }
    result.push_back(pattern[i]);
  }
  return result;
}

}  // namespace corvane

#pragma once

#include <cstdint>
#include <string>

namespace corvane {

// The decimal text of the low 16 bits of `n`, with a leading "0" when it has one digit.
inline std::string TwoDigitText(uint32_t n) {
  std::string text = std::to_string(static_cast<uint16_t>(n));
  return text.size() == 1 ? "0" + text : text;
}

}  // namespace corvane

#pragma once

// Numbers as a person types them on a command line, read the same way by every program:
// whole numbers in decimal or, after "0x", in hexadecimal; amounts such as seconds or hertz
// in decimal with an optional fraction. Neither takes a sign, blanks or trailing characters.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// A whole number from `min` to `max`: "12", "0x1F" (either case of x and of the digits).
inline std::optional<uint64_t> ParseWholeNumber(std::string_view text, uint64_t min, uint64_t max) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value, base);
  if (error != std::errc() || stop != end || value < min || value > max) return std::nullopt;
  return value;
}

// An amount from `min` to `max` in plain decimal notation: "2", "0.5", "7372800". With
// `minExcluded` the amount must be above `min`.
inline std::optional<double> ParseDecimalNumber(std::string_view text, double min, double max,
                                                bool minExcluded = false) {
  // Only digits and one point: no sign, exponent, "inf" or "nan".
  bool point = false;
  bool digit = false;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return std::nullopt;
    }
  }
  if (!digit) return std::nullopt;
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
  if (error != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
  if (value < min || value > max || (minExcluded && value == min)) return std::nullopt;
  return value;
}

// What a whole number from `min` to `max` looks like, for a usage message.
inline std::string WholeNumberWanted(uint64_t min, uint64_t max) {
  return "a whole number from " + std::to_string(min) + " to " + std::to_string(max) +
         " (decimal, or hexadecimal with 0x)";
}

// The one usage message for a bad number: `--type needs a whole number from 0 to 255 (decimal,
// or hexadecimal with 0x), not "x"`. `wanted` says what the option takes.
inline std::string BadNumberText(std::string_view option, std::string_view text,
                                 std::string_view wanted) {
  std::string message(option);
  message += " needs ";
  message += wanted;
  message += ", not \"";
  message += text;
  message += '"';
  return message;
}

}  // namespace corvane

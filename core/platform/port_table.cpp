#include "platform/port_table.h"

#include <cctype>
#include <charconv>
#include <filesystem>
#include <system_error>

namespace corvane {

std::string PortTable::Path(int number) const {
  if (auto it = overrides_.find(number); it != overrides_.end()) return it->second;
  return DefaultPortPath(number);
}

void PortTable::Map(int number, std::string path) {
  overrides_[number] = std::move(path);
}

std::optional<int> PortTable::NumberOf(const std::string& path) const {
  for (int n = kFirstPort; n <= kLastPort; ++n) {
    if (Path(n) == path) return n;
  }
  return std::nullopt;
}

std::optional<int> PortTable::Assign(const std::string& path) {
  if (auto n = NumberOf(path)) return n;
  // Prefer a number whose usual device does not exist, counting down so that the
  // numbers of real adapters (which enumerate from the bottom) stay untouched.
  for (int n = kLastPort; n >= kFirstPort; --n) {
    if (overrides_.count(n)) continue;
    std::error_code ec;
    if (!std::filesystem::exists(DefaultPortPath(n), ec)) {
      Map(n, path);
      return n;
    }
  }
  return std::nullopt;
}

std::optional<int> PortTable::ParseName(const std::string& text) {
  std::string_view digits = text;
  if (digits.size() > 3 && std::toupper(static_cast<unsigned char>(digits[0])) == 'C' &&
      std::toupper(static_cast<unsigned char>(digits[1])) == 'O' &&
      std::toupper(static_cast<unsigned char>(digits[2])) == 'M') {
    digits.remove_prefix(3);
  }
  int value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace corvane

/*
 * Translates between port numbers and device paths. Lookups go through Path, where a mapping made
 * by Map hides the number's default path; Assign first asks NumberOf, then records a new mapping
 * for a path that has no number yet.
 */
#include "platform/port_table.h"

#include <cctype>
#include <filesystem>
#include <limits>
#include <system_error>

#include "base/number_text.h"
#ifndef _WIN32
#include "platform/posix/system_roots.h"
#endif

namespace corvane {

std::string DefaultPortPath(int number) {
#ifdef _WIN32
  if (!PortTable::IsPortNumber(number)) return {};
  // Windows opens ports from COM10 up only with this prefix; it works for the lower ones too.
  return "\\\\?\\COM" + std::to_string(number);
#else
  if (number < PortTable::kFirstPort || number > PortTable::kLastPort) return {};
  // Under CORVANE_DEV_ROOT when it is set, where emulated devices have their device files.
  const std::filesystem::path dev = CurrentSystemRoots().dev;
  if (number <= 16) return (dev / ("ttyACM" + std::to_string(number - 1))).string();
  return (dev / ("ttyUSB" + std::to_string(number - 17))).string();
#endif
}

std::string PortTable::Path(int number) const {
  if (auto it = overrides_.find(number); it != overrides_.end()) return it->second;
  return DefaultPortPath(number);
}

void PortTable::Map(int number, std::string path) {
  overrides_[number] = std::move(path);
}

// The first pass compares effective paths, so a default path hidden by a mapping no longer matches
// its number. The second finds mappings outside 1..32, such as one for COM45.
std::optional<int> PortTable::NumberOf(const std::string& path) const {
  for (int n = kFirstPort; n <= kLastPort; ++n) {
    if (Path(n) == path) return n;
  }
  for (const auto& [number, mapped] : overrides_) {
    if (mapped == path) return number;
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
    // With the error code, exists throws nothing and returns false when the path can't be
    // examined, so such a number counts as free.
    if (!std::filesystem::exists(DefaultPortPath(n), ec)) {
      Map(n, path);
      return n;
    }
  }
  return std::nullopt;
}

std::optional<int> PortTable::ParseName(const std::string& text) {
  std::string_view digits = text;
  // Needs a character after the prefix, so "COM" alone is not cut down to an empty text.
  if (digits.size() > 3 && std::toupper(static_cast<unsigned char>(digits[0])) == 'C' &&
      std::toupper(static_cast<unsigned char>(digits[1])) == 'O' &&
      std::toupper(static_cast<unsigned char>(digits[2])) == 'M') {
    digits.remove_prefix(3);
  }
  // The upper bound keeps the cast to int lossless. It is not the port range: "COM300" gives 300,
  // so IsPortNumber remains the caller's check.
  const auto value = ParseWholeNumber(digits, 0, std::numeric_limits<int>::max());
  if (!value) return std::nullopt;
  return static_cast<int>(*value);
}

}  // namespace corvane

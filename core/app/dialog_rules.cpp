/*
 * Input rules for dialogs, written as functions without shared state, so calls may come in any
 * order.
 */
#include "app/dialog_rules.h"

#include <algorithm>

namespace corvane {

int32_t ClampDialogBaudRate(int64_t rate) {
  // Clamping happens in 64 bits, before the cast: 5000000000 gives 921600.
  return static_cast<int32_t>(std::clamp<int64_t>(rate, kMinDialogBaudRate, kMaxDialogBaudRate));
}

bool IsPasswordCharacter(char32_t c) {
  if ((c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z')) {
    return true;
  }
  // The Cyrillic block without its combining marks and signs (U+0482..U+0489).
  return (c >= 0x0400 && c <= 0x0481) || (c >= 0x048A && c <= 0x04FF);
}

FileFilter SplitFileFilter(std::string_view filter) {
  // Only the first bar splits: "A|*.b|*.c" leaves "*.b|*.c" as patterns.
  const auto bar = filter.find('|');
  if (bar == std::string_view::npos) return {std::string(filter), "*"};
  return {std::string(filter.substr(0, bar)), std::string(filter.substr(bar + 1))};
}

}  // namespace corvane

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

// What the desktop programs' dialogs admit, whatever toolkit draws them.

// The baud-rate dialog: whole numbers from 110 to 921600; the arrows step by 10.
inline constexpr int32_t kMinDialogBaudRate = 110;
inline constexpr int32_t kMaxDialogBaudRate = 921600;
inline constexpr int32_t kDialogBaudRateStep = 10;
int32_t ClampDialogBaudRate(int64_t rate);

// The password dialog: up to 10 characters, each a digit or a Latin or Cyrillic letter.
inline constexpr int kPasswordMaxLength = 10;
bool IsPasswordCharacter(char32_t c);

// A file dialog's filter "Description|*.ext" split in its two halves; a filter without '|'
// is all description and pattern "*".
struct FileFilter {
  std::string description;
  std::string patterns;  // "*.rom"; several are separated by ';'
};
FileFilter SplitFileFilter(std::string_view filter);

}  // namespace corvane

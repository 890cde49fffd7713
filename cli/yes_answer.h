#pragma once

#include <string_view>

namespace corvane::cli {

// Whether a line typed at a yes/no question means Yes: "y", "yes", "д" or "да" in any case
// (Latin or Cyrillic), with spaces around it; anything else, an empty line included, is No. A
// technician with a Russian keyboard layout answers "д" as readily as "y".
bool IsYesAnswer(std::string_view answer);

}  // namespace corvane::cli

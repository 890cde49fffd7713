#include "cli/yes_answer.h"

#include <string>

namespace corvane::cli {
namespace {

// `text` in lower case: ASCII letters, and the Cyrillic capitals А..Я and Ё as UTF-8 (two bytes
// each; the lower-case letters of the second half of the alphabet start with another byte).
std::string Lower(std::string_view text) {
  std::string lower;
  lower.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (byte >= 'A' && byte <= 'Z') {
      lower.push_back(static_cast<char>(byte - 'A' + 'a'));
    } else if (byte == 0xD0 && next >= 0x90 && next <= 0x9F) {  // А..П -> а..п
      lower += {'\xD0', static_cast<char>(next + 0x20)};
      ++i;
    } else if (byte == 0xD0 && next >= 0xA0 && next <= 0xAF) {  // Р..Я -> р..я
      lower += {'\xD1', static_cast<char>(next - 0x20)};
      ++i;
    } else if (byte == 0xD0 && next == 0x81) {  // Ё -> ё
      lower += "\xD1\x91";
      ++i;
    } else {
      lower.push_back(static_cast<char>(byte));
    }
  }
  return lower;
}

}  // namespace

bool IsYesAnswer(std::string_view answer) {
  constexpr std::string_view kBlank = " \t\r\n";
  const size_t first = answer.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return false;
  answer = answer.substr(first, answer.find_last_not_of(kBlank) - first + 1);
  const std::string word = Lower(answer);
  return word == "y" || word == "yes" || word == "д" || word == "да";
}

}  // namespace corvane::cli

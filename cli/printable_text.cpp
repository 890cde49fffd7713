/*
 * Copies text byte by byte, replacing control characters with visible escapes; 0x1B, for instance,
 * comes out as the four characters \x1b.
 */
#include "cli/printable_text.h"

#include <cstdint>

namespace corvane::cli {
namespace {

void AppendEscaped(std::string& out, uint8_t byte) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += "\\x";
  out += kDigits[byte >> 4];
  out += kDigits[byte & 0x0F];
}

}  // namespace

std::string PrintableText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Unsigned, because where char is signed a byte such as 0xC2 would be negative and the
    // comparisons below would go wrong.
    const auto byte = static_cast<uint8_t>(text[i]);
    if (byte < 0x20 || byte == 0x7F) {
      AppendEscaped(out, byte);
    } else if (byte == 0xC2 && i + 1 < text.size() && static_cast<uint8_t>(text[i + 1]) >= 0x80 &&
               static_cast<uint8_t>(text[i + 1]) <= 0x9F) {
      AppendEscaped(out, byte);
      // The increment consumes the second byte, which the loop would otherwise copy out raw.
      AppendEscaped(out, static_cast<uint8_t>(text[++i]));
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace corvane::cli

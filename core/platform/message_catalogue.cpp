#include "platform/message_catalogue.h"

#include <cstdint>
#include <optional>

namespace corvane {
namespace {

constexpr uint32_t kMagic = 0x950412de;
constexpr uint32_t kMagicSwapped = 0xde120495;

// Reads the .mo file's 32-bit words in the byte order its magic number shows.
class Words {
 public:
  Words(std::string_view bytes, bool bigEndian) : bytes_(bytes), bigEndian_(bigEndian) {}

  std::optional<uint32_t> At(uint64_t offset) const {
    if (offset > bytes_.size() || bytes_.size() - offset < 4) return std::nullopt;
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const auto byte = static_cast<uint8_t>(bytes_[offset + (bigEndian_ ? i : 3 - i)]);
      value = (value << 8) | byte;
    }
    return value;
  }

 private:
  std::string_view bytes_;
  bool bigEndian_;
};

// The text a table entry (length, offset) at `entry` points to, which the format ends with a
// NUL byte not counted in its length.
std::optional<std::string_view> TextAt(std::string_view bytes, const Words& words, uint64_t entry) {
  const auto length = words.At(entry);
  const auto offset = words.At(entry + 4);
  if (!length || !offset) return std::nullopt;
  if (*offset > bytes.size() || bytes.size() - *offset <= *length) return std::nullopt;
  if (bytes[*offset + *length] != '\0') return std::nullopt;
  return bytes.substr(*offset, *length);
}

}  // namespace

bool MessageCatalogue::Load(std::string_view bytes) {
  translations_.clear();
  bytes_.assign(bytes);
  const std::string_view held = bytes_;
  const auto fail = [this] {
    translations_.clear();
    bytes_.clear();
    return false;
  };
  const auto magic = Words(held, false).At(0);
  if (!magic || (*magic != kMagic && *magic != kMagicSwapped)) return fail();
  const Words words(held, *magic == kMagicSwapped);
  const auto revision = words.At(4);
  const auto count = words.At(8);
  const auto originals = words.At(12);
  const auto translated = words.At(16);
  // Major revision 0 is the only one there is; a later one may lay the tables out otherwise.
  if (!revision || (*revision >> 16) != 0 || !count || !originals || !translated) return fail();
  for (uint64_t i = 0; i < *count; ++i) {
    const auto english = TextAt(held, words, *originals + i * 8);
    const auto translation = TextAt(held, words, *translated + i * 8);
    if (!english || !translation) return fail();
    // The header (the empty text) and untranslated texts are not translations; a text with
    // plural forms is found by its singular, the part before the first NUL.
    const std::string_view key = english->substr(0, english->find('\0'));
    if (key.empty() || translation->empty()) continue;
    translations_.emplace(key, translation->data());
  }
  return true;
}

const char* MessageCatalogue::Find(std::string_view english) const {
  const auto found = translations_.find(english);
  return found == translations_.end() ? nullptr : found->second;
}

}  // namespace corvane

/*
 * Checks a typed password against an entry of four fields joined by '$': scheme, iteration count,
 * salt and key, the last two in hex. The entry comes from the ini file, or is the built-in one if
 * the file gives none. The check derives a key from the typed bytes with the entry's own salt and
 * count and compares it with the stored key.
 */
#include "app/access_password.h"

#include <optional>
#include <string_view>
#include <vector>

#include "app/ini_file.h"
#include "app/sha256.h"
#include "link/access_lock.h"

namespace corvane {
namespace {

constexpr std::string_view kScheme = "pbkdf2-sha256";
// Bounds that keep a hand-edited entry from making the check take minutes or do nothing.
constexpr uint32_t kMinIterations = 1;
constexpr uint32_t kMaxIterations = 10000000;

std::string ToHex(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : bytes) {
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 15]);
  }
  return text;
}

// Reads pairs, high half first: "1f" gives 1 << 4 | 15 = 31. Empty text is refused, so an entry
// needs both a salt and a key.
std::optional<std::vector<uint8_t>> FromHex(std::string_view text) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (text.empty() || text.size() % 2 != 0) return std::nullopt;
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < text.size(); i += 2) {
    int high = digit(text[i]), low = digit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<uint8_t>(high << 4 | low));
  }
  return bytes;
}

struct ParsedEntry {
  uint32_t iterations = 0;
  std::vector<uint8_t> salt;
  std::vector<uint8_t> key;
};

// Empty fields are kept, so one '$' too many or too few changes the count and the entry is
// refused.
std::optional<ParsedEntry> Parse(std::string_view entry) {
  std::vector<std::string_view> fields;
  for (size_t start = 0;;) {
    size_t end = entry.find('$', start);
    fields.push_back(entry.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (fields.size() != 4 || fields[0] != kScheme) return std::nullopt;
  ParsedEntry parsed;
  uint64_t iterations = 0;
  // Nine digits make at most 999999999, so neither the sum nor the later cast to 32 bits can
  // overflow.
  if (fields[1].empty() || fields[1].size() > 9) return std::nullopt;
  for (char c : fields[1]) {
    if (c < '0' || c > '9') return std::nullopt;
    iterations = iterations * 10 + static_cast<uint64_t>(c - '0');
  }
  if (iterations < kMinIterations || iterations > kMaxIterations) return std::nullopt;
  parsed.iterations = static_cast<uint32_t>(iterations);
  auto salt = FromHex(fields[2]);
  auto key = FromHex(fields[3]);
  // The comparison covers only as many bytes as the key has: a key of one byte would match about
  // one typed text in 256.
  if (!salt || !key || key->size() < 16) return std::nullopt;
  parsed.salt = std::move(*salt);
  parsed.key = std::move(*key);
  return parsed;
}

std::span<const uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Decodes one UTF-8 character at `at`; 0 for a malformed sequence.
char32_t NextCodePoint(const std::string& text, size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at++]);
  int extra = lead < 0x80         ? 0
              : (lead >> 5) == 6  ? 1
              : (lead >> 4) == 14 ? 2
              : (lead >> 3) == 30 ? 3
                                  : -1;
  if (extra < 0) return 0;
  // The mask keeps the lead byte's value bits. For the bytes D0 94, extra is 1: D0 & 1F = 10, then
  // 10 << 6 | 14 = 0x414, "Д".
  char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
  for (int i = 0; i < extra; ++i) {
    if (at >= text.size()) return 0;
    const auto c = static_cast<unsigned char>(text[at++]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (c & 0x3F);
  }
  return cp;
}

// Takes the Cyrillic block without its thousands sign (0482) and combining marks (0483 to 0489).
// The 0 of a malformed sequence fails too.
bool IsLetterOrDigit(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= 0x0400 && c <= 0x04FF && c != 0x0482 && !(c >= 0x0483 && c <= 0x0489));
}

}  // namespace

const std::string& DefaultAccessPasswordEntry() {
  static const std::string entry =
      "pbkdf2-sha256$100000$bc6817f537d6dcc9fff072c72b3a00b5$"
      "c5fcd7e40a0dbb3bfd4058a22956125dced743140833b99c3c651767e2acb054";
  return entry;
}

bool IsAcceptableAccessPassword(const std::string& password) {
  size_t count = 0;
  // Counts characters, not bytes: ten Cyrillic letters take 20 bytes and still pass.
  for (size_t at = 0; at < password.size();) {
    if (!IsLetterOrDigit(NextCodePoint(password, at))) return false;
    ++count;
  }
  return count >= 1 && count <= 10;
}

// Parse refuses an entry made with an empty salt or a count outside its bounds, and such an entry
// matches no password.
std::string MakeAccessPasswordEntry(const std::string& password, std::span<const uint8_t> salt,
                                    uint32_t iterations) {
  std::array<uint8_t, Sha256::kDigestSize> key;
  Pbkdf2HmacSha256(Bytes(password), salt, iterations, key);
  return std::string(kScheme) + "$" + std::to_string(iterations) + "$" + ToHex(salt) + "$" +
         ToHex(key);
}

bool MatchesAccessPasswordEntry(const std::string& entry, const std::string& typed) {
  if (typed.empty()) return false;
  const auto parsed = Parse(entry);
  if (!parsed) return false;
  std::vector<uint8_t> key(parsed->key.size());
  Pbkdf2HmacSha256(Bytes(typed), parsed->salt, parsed->iterations, key);
  // Compare every byte so the time taken says nothing about how much of the key matched.
  uint8_t difference = 0;
  for (size_t i = 0; i < key.size(); ++i) difference |= key[i] ^ parsed->key[i];
  return difference == 0;
}

std::string AccessPasswordEntryFrom(const IniFile& ini) {
  std::string entry = ini.ReadString(kAccessSection, kAccessPasswordKey, "");
  // Only an empty entry falls back to the built-in one; a malformed entry is kept and matches
  // nothing.
  return entry.empty() ? DefaultAccessPasswordEntry() : entry;
}

void InstallAccessPassword(const IniFile& ini) {
  // The entry is captured by value, so a later change to `ini` has no effect until this is called
  // again.
  SetAccessPasswordCheck([entry = AccessPasswordEntryFrom(ini)](const std::string& typed) {
    return MatchesAccessPasswordEntry(entry, typed);
  });
}

void InstallDefaultAccessPassword() {
  SetAccessPasswordCheck([](const std::string& typed) {
    return MatchesAccessPasswordEntry(DefaultAccessPasswordEntry(), typed);
  });
}

}  // namespace corvane

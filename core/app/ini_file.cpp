/*
 * Turns typed settings into ini text and back, going to the disk on each call. Reads parse the
 * whole file through Contents and look one key up; integers and booleans are conversions layered
 * on ReadString. Writes end in WriteString, which loads the current text, sets one key and
 * replaces the file. The only state kept is the path.
 */
#include "app/ini_file.h"

#include <charconv>
#include <span>
#include <system_error>

#include "base/errors.h"
#include "base/format.h"
#include "base/texts.h"
#include "platform/files.h"

namespace corvane {

IniText IniFile::Contents() const {
  std::error_code ec;
  if (!std::filesystem::exists(path_, ec)) return {};
  return IniText(ReadWholeFile(path_, kMaxIniFileSize));
}

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& fallback) const {
  return Contents().Value(section, key).value_or(fallback);
}

bool IniFile::ParseInteger(const std::string& text, int32_t& value) {
  std::string_view t = text;
  bool negative = false;
  if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  int base = 10;
  // The length test leaves at least one digit after the prefix; a bare "0x" is taken as decimal
  // and fails at the "x". The prefix has to go because from_chars does not accept it.
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    base = 16;
    t.remove_prefix(2);
  } else if (t.size() > 1 && t[0] == '$') {
    base = 16;
    t.remove_prefix(1);
  }
  if (t.empty()) return false;
  // 64 bits hold the magnitude 2147483648, which int32_t cannot, so "-2147483648" still parses.
  int64_t magnitude = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), magnitude, base);
  // Stopping short of the end is a failure too, so "12abc" is refused rather than read as 12.
  if (ec != std::errc() || end != t.data() + t.size()) return false;
  int64_t result = negative ? -magnitude : magnitude;
  // Hexadecimal values may spell the full 32 bits (0xFFFFFFFF is -1).
  if (base == 16 && !negative && result <= 0xFFFFFFFFLL) {
    value = static_cast<int32_t>(static_cast<uint32_t>(result));
    return true;
  }
  if (result < INT32_MIN || result > INT32_MAX) return false;
  value = static_cast<int32_t>(result);
  return true;
}

int32_t IniFile::ReadInteger(const std::string& section, const std::string& key,
                             int32_t fallback) const {
  int32_t value;
  // The empty fallback does not parse, so a missing key and a malformed value both end in
  // `fallback`.
  return ParseInteger(ReadString(section, key, ""), value) ? value : fallback;
}

bool IniFile::ReadBool(const std::string& section, const std::string& key, bool fallback) const {
  return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

std::vector<std::string> IniFile::ReadSectionKeys(const std::string& section) const {
  return Contents().Keys(section);
}

void IniFile::WriteString(const std::string& section, const std::string& key,
                          const std::string& value) {
  IniText contents;
  // A file that exists but cannot be read stops the write; going on with empty contents would drop
  // its other keys.
  try {
    contents = Contents();
  } catch (const FileError&) {
    throw FileError(FormatText(text::kUnableToWriteFormat, PathToUtf8(path_)));
  }
  contents.Set(section, key, value);
  const std::string text = contents.Text();
  try {
    WriteFileAtomically(path_,
                        std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  } catch (const FileError&) {
    throw FileError(FormatText(text::kUnableToWriteFormat, PathToUtf8(path_)));
  }
}

void IniFile::WriteInteger(const std::string& section, const std::string& key, int32_t value) {
  WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

std::filesystem::path TMIniFile::PathFor(const std::filesystem::path& executable) {
  std::filesystem::path path = executable;
  // Both "tool.exe" and "tool" become "tool.ini".
  path.replace_extension(".ini");
  return path;
}

TMIniFile::TMIniFile(const std::filesystem::path& executable) : IniFile(PathFor(executable)) {
  std::error_code ec;
  if (!std::filesystem::exists(Path(), ec)) {
    static constexpr uint8_t kSingleBlankLine[] = {' ', '\r', '\n'};
    WriteFileAtomically(Path(), kSingleBlankLine, ExistingFile::Keep);
  }
}

}  // namespace corvane

#include "app/ini_file.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <system_error>

#include "base/errors.h"
#include "base/format.h"
#include "base/texts.h"
#include "platform/files.h"

namespace corvane {
namespace {

std::string Trim(std::string_view text) {
  const char* blanks = " \t\r\n";
  auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(blanks);
  return std::string(text.substr(first, last - first + 1));
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// "[Name]" gives Name; anything else is no section header.
bool SectionHeader(const std::string& line, std::string& name) {
  std::string t = Trim(line);
  if (t.size() < 2 || t.front() != '[' || t.back() != ']') return false;
  name = Trim(std::string_view(t).substr(1, t.size() - 2));
  return true;
}

// "Key=Value" gives both, trimmed; comments and other lines give false.
bool KeyValue(const std::string& line, std::string& key, std::string& value) {
  std::string t = Trim(line);
  if (t.empty() || t.front() == ';') return false;
  auto eq = t.find('=');
  if (eq == std::string::npos) return false;
  key = Trim(std::string_view(t).substr(0, eq));
  value = Trim(std::string_view(t).substr(eq + 1));
  return true;
}

std::vector<std::string> SplitLines(const std::vector<uint8_t>& bytes) {
  std::vector<std::string> lines;
  std::string current;
  for (uint8_t b : bytes) {
    if (b == '\n') {
      if (!current.empty() && current.back() == '\r') current.pop_back();
      lines.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(static_cast<char>(b));
    }
  }
  if (!current.empty()) lines.push_back(std::move(current));
  return lines;
}

}  // namespace

std::vector<std::string> IniFile::Lines() const {
  std::error_code ec;
  if (!std::filesystem::exists(path_, ec)) return {};
  return SplitLines(ReadWholeFile(path_, kMaxIniFileSize));
}

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& fallback) const {
  bool inSection = false;
  std::string name, k, v;
  for (const auto& line : Lines()) {
    if (SectionHeader(line, name)) {
      inSection = SameName(name, section);
    } else if (inSection && KeyValue(line, k, v) && SameName(k, key)) {
      return v;
    }
  }
  return fallback;
}

bool IniFile::ParseInteger(const std::string& text, int32_t& value) {
  std::string_view t = text;
  bool negative = false;
  if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  int base = 10;
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    base = 16;
    t.remove_prefix(2);
  } else if (t.size() > 1 && t[0] == '$') {
    base = 16;
    t.remove_prefix(1);
  }
  if (t.empty()) return false;
  int64_t magnitude = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), magnitude, base);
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
  return ParseInteger(ReadString(section, key, ""), value) ? value : fallback;
}

bool IniFile::ReadBool(const std::string& section, const std::string& key, bool fallback) const {
  return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

std::vector<std::string> IniFile::ReadSectionKeys(const std::string& section) const {
  std::vector<std::string> keys;
  bool inSection = false;
  std::string name, k, v;
  for (const auto& line : Lines()) {
    if (SectionHeader(line, name)) {
      inSection = SameName(name, section);
    } else if (inSection && KeyValue(line, k, v)) {
      keys.push_back(k);
    }
  }
  return keys;
}

void IniFile::WriteString(const std::string& section, const std::string& key,
                          const std::string& value) {
  std::vector<std::string> lines;
  try {
    lines = Lines();
  } catch (const FileError&) {
    throw FileError(FormatText(text::kUnableToWriteFormat, PathToUtf8(path_)));
  }
  const std::string entry = key + "=" + value;
  std::string name, k, v;
  bool inSection = false;
  bool written = false;
  size_t sectionEnd = lines.size();  // where a new key of the section goes
  bool sectionFound = false;
  for (size_t i = 0; i < lines.size() && !written; ++i) {
    if (SectionHeader(lines[i], name)) {
      if (inSection) break;
      inSection = SameName(name, section);
      if (inSection) {
        sectionFound = true;
        sectionEnd = i + 1;
      }
    } else if (inSection) {
      if (KeyValue(lines[i], k, v) && SameName(k, key)) {
        lines[i] = entry;
        written = true;
      } else if (!Trim(lines[i]).empty()) {
        sectionEnd = i + 1;
      }
    }
  }
  if (!written) {
    if (sectionFound) {
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(sectionEnd), entry);
    } else {
      lines.push_back("[" + section + "]");
      lines.push_back(entry);
    }
  }
  std::string content;
  for (const auto& line : lines) content += line + "\r\n";
  try {
    WriteFileAtomically(
        path_, std::span(reinterpret_cast<const uint8_t*>(content.data()), content.size()));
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

#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace corvane {

// The text of a Windows-format ini file, taken from its bytes: "[Section]" headers and
// "Key=Value" lines, sections and keys compared case-insensitively, names and values trimmed.
// Lines that are neither (comments, blank lines, anything else) are kept as they are, so that
// a value set changes that one line and nothing else of the file.
class IniText {
 public:
  IniText() = default;
  // Lines end at "\n"; a "\r" before it belongs to the line break.
  explicit IniText(std::span<const uint8_t> bytes);

  // The value of the first `key` of the first `section` that has it.
  std::optional<std::string> Value(const std::string& section, const std::string& key) const;
  // Every key of every `section` header of that name, in file order.
  std::vector<std::string> Keys(const std::string& section) const;
  // Replaces the key's line in place; a new key goes after the last non-blank line of the
  // first section of that name, a new section at the end.
  void Set(const std::string& section, const std::string& key, const std::string& value);
  // The whole text, each line ended with "\r\n".
  std::string Text() const;

 private:
  std::vector<std::string> lines_;
};

}  // namespace corvane

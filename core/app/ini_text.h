#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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
  // Where a line lies in text_, with what it says worked out once when it is read or set: every
  // lookup walks all lines, and trimming and copying each of them again made a file of many
  // lines cost many times its length. Places rather than views, so that text_ may grow.
  struct Line {
    enum class Kind : uint8_t { kOther, kSection, kKey };
    size_t at = 0, size = 0;
    Kind kind = Kind::kOther;
    bool blank = true;  // nothing but blanks
    // The section's name or the key, and the key's value, trimmed.
    size_t nameAt = 0, nameSize = 0;
    size_t valueAt = 0, valueSize = 0;
  };

  // What the text at `at` says, as a line.
  Line Read(size_t at, size_t size) const;
  // A line of new text, kept after all there is.
  Line Append(std::string_view text);
  std::string_view View(size_t at, size_t size) const {
    return std::string_view(text_.data() + at, size);
  }

  // The bytes read, then the text of every line set since: a line set leaves the text it
  // replaced behind, which is dropped with the rest when the file is written out.
  std::string text_;
  std::vector<Line> lines_;
};

}  // namespace corvane

/*
 * Holds ini text as one growing buffer plus a list of lines that point into it by offset. The
 * constructor cuts the bytes into lines and Read classifies each one; Value and Keys then walk
 * that list, tracking whether the latest header names the wanted section. Set appends new text to
 * the buffer and swaps or inserts a line entry, and Text writes the lines out in list order. The
 * list, not the buffer, therefore decides the order and content of the result.
 */
#include "app/ini_text.h"

#include <algorithm>
#include <cctype>
#include <cstddef>

namespace corvane {
namespace {

constexpr std::string_view kBlanks = " \t\r\n";

std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(kBlanks);
  // The empty result must still point into `text`, because Read works out offsets by subtracting
  // pointers; for "Key=" the value gets size 0 and a valid place.
  if (first == std::string_view::npos) return text.substr(0, 0);
  text.remove_suffix(text.size() - 1 - text.find_last_not_of(kBlanks));
  text.remove_prefix(first);
  return text;
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower is undefined for negative values, which bytes above 0x7F become where char is
           // signed.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// "[Name]" is a section header, whatever stands between the brackets; otherwise "Key=Value"
// with the first "=", unless the line is a comment.
IniText::Line IniText::Read(size_t at, size_t size) const {
  Line line;
  line.at = at;
  line.size = size;
  const std::string_view all = View(at, size);
  const auto place = [&](std::string_view part, size_t& partAt, size_t& partSize) {
    partAt = at + static_cast<size_t>(part.data() - all.data());
    partSize = part.size();
  };
  std::string_view t = Trim(all);
  if (t.empty()) return line;
  line.blank = false;
  // Tested before the "=" search, so "[a=b]" is a section named "a=b" and not a key.
  if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
    line.kind = Line::Kind::kSection;
    t.remove_prefix(1);
    t.remove_suffix(1);
    place(Trim(t), line.nameAt, line.nameSize);
    return line;
  }
  const size_t eq = t.find('=');
  // These lines stay kOther but are already marked non-blank, so Set places a new key after a
  // trailing comment.
  if (t.front() == ';' || eq == std::string_view::npos) return line;
  line.kind = Line::Kind::kKey;
  place(Trim(t.substr(0, eq)), line.nameAt, line.nameSize);
  place(Trim(t.substr(eq + 1)), line.valueAt, line.valueSize);
  return line;
}

IniText::Line IniText::Append(std::string_view text) {
  // The offset is taken before the buffer grows, so it marks where the new text starts.
  const size_t at = text_.size();
  text_ += text;
  return Read(at, text.size());
}

IniText::IniText(std::span<const uint8_t> bytes)
    : text_(reinterpret_cast<const char*>(bytes.data()), bytes.size()) {
  // Line ends are found by memchr, and the lines take one allocation: a loop over every byte
  // and a copy of every line were most of the time spent reading.
  const std::string_view text(text_);
  size_t ends = 0;
  for (size_t end = text.find('\n'); end != std::string_view::npos;
       end = text.find('\n', end + 1)) {
    ++ends;
  }
  // One more than the breaks counted, for a last line without one.
  lines_.reserve(ends + 1);
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = std::min(text.find('\n', start), text.size());
    size_t size = end - start;
    // For "a\r\nb" the first line has end 2 and size 2, cut to 1; the second starts at 3. A "\r"
    // at the very end of the text has no "\n" after it and stays in its line.
    if (end < text.size() && size > 0 && text[end - 1] == '\r') --size;
    lines_.push_back(Read(start, size));
    start = end + 1;
  }
}

std::optional<std::string> IniText::Value(const std::string& section,
                                          const std::string& key) const {
  bool inSection = false;
  for (const Line& line : lines_) {
    if (line.kind == Line::Kind::kSection) {
      // Each header sets the flag afresh, so a key absent from the first section of that name is
      // still found in a later one.
      inSection = SameName(View(line.nameAt, line.nameSize), section);
    } else if (inSection && line.kind == Line::Kind::kKey &&
               SameName(View(line.nameAt, line.nameSize), key)) {
      return std::string(View(line.valueAt, line.valueSize));
    }
  }
  return std::nullopt;
}

std::vector<std::string> IniText::Keys(const std::string& section) const {
  std::vector<std::string> keys;
  bool inSection = false;
  for (const Line& line : lines_) {
    if (line.kind == Line::Kind::kSection) {
      inSection = SameName(View(line.nameAt, line.nameSize), section);
    } else if (inSection && line.kind == Line::Kind::kKey) {
      keys.emplace_back(View(line.nameAt, line.nameSize));
    }
  }
  return keys;
}

void IniText::Set(const std::string& section, const std::string& key, const std::string& value) {
  const std::string entry = key + "=" + value;
  bool inSection = false;
  size_t sectionEnd = lines_.size();  // where a new key of the section goes
  bool sectionFound = false;
  for (size_t i = 0; i < lines_.size(); ++i) {
    const Line& line = lines_[i];
    if (line.kind == Line::Kind::kSection) {
      // Only the first matching section is searched. A key present just in a later one is added
      // here, where Value meets it first.
      if (inSection) break;
      inSection = SameName(View(line.nameAt, line.nameSize), section);
      if (inSection) {
        sectionFound = true;
        sectionEnd = i + 1;
      }
    } else if (inSection) {
      if (line.kind == Line::Kind::kKey && SameName(View(line.nameAt, line.nameSize), key)) {
        // Growing text_ may move its storage, but the lines hold offsets and stay valid.
        lines_[i] = Append(entry);
        return;
      }
      // For "[A]", "x=1", "", "[B]" the position goes from 1 to 2 and the blank line leaves it
      // there, so a new key lands right after "x=1".
      if (!line.blank) sectionEnd = i + 1;
    }
  }
  if (sectionFound) {
    // Append changes text_ and not lines_, so the iterator is good whichever argument is evaluated
    // first.
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(sectionEnd), Append(entry));
  } else {
    lines_.push_back(Append("[" + section + "]"));
    lines_.push_back(Append(entry));
  }
}

std::string IniText::Text() const {
  size_t size = 0;
  // The 2 is for the line break; the string is sized exactly, so the copying below fills it
  // without growing it.
  for (const Line& line : lines_) size += line.size + 2;
  std::string text(size, '\0');
  auto out = text.begin();
  for (const Line& line : lines_) {
    out = std::copy_n(text_.begin() + static_cast<std::ptrdiff_t>(line.at), line.size, out);
    *out++ = '\r';
    *out++ = '\n';
  }
  return text;
}

}  // namespace corvane

#include "app/ini_text.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <string_view>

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

}  // namespace

IniText::IniText(std::span<const uint8_t> bytes) {
  std::string current;
  for (uint8_t b : bytes) {
    if (b == '\n') {
      if (!current.empty() && current.back() == '\r') current.pop_back();
      lines_.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(static_cast<char>(b));
    }
  }
  if (!current.empty()) lines_.push_back(std::move(current));
}

std::optional<std::string> IniText::Value(const std::string& section,
                                          const std::string& key) const {
  bool inSection = false;
  std::string name, k, v;
  for (const auto& line : lines_) {
    if (SectionHeader(line, name)) {
      inSection = SameName(name, section);
    } else if (inSection && KeyValue(line, k, v) && SameName(k, key)) {
      return v;
    }
  }
  return std::nullopt;
}

std::vector<std::string> IniText::Keys(const std::string& section) const {
  std::vector<std::string> keys;
  bool inSection = false;
  std::string name, k, v;
  for (const auto& line : lines_) {
    if (SectionHeader(line, name)) {
      inSection = SameName(name, section);
    } else if (inSection && KeyValue(line, k, v)) {
      keys.push_back(k);
    }
  }
  return keys;
}

void IniText::Set(const std::string& section, const std::string& key, const std::string& value) {
  const std::string entry = key + "=" + value;
  std::string name, k, v;
  bool inSection = false;
  bool written = false;
  size_t sectionEnd = lines_.size();  // where a new key of the section goes
  bool sectionFound = false;
  for (size_t i = 0; i < lines_.size() && !written; ++i) {
    if (SectionHeader(lines_[i], name)) {
      if (inSection) break;
      inSection = SameName(name, section);
      if (inSection) {
        sectionFound = true;
        sectionEnd = i + 1;
      }
    } else if (inSection) {
      if (KeyValue(lines_[i], k, v) && SameName(k, key)) {
        lines_[i] = entry;
        written = true;
      } else if (!Trim(lines_[i]).empty()) {
        sectionEnd = i + 1;
      }
    }
  }
  if (written) return;
  if (sectionFound) {
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(sectionEnd), entry);
  } else {
    lines_.push_back("[" + section + "]");
    lines_.push_back(entry);
  }
}

std::string IniText::Text() const {
  std::string text;
  for (const auto& line : lines_) text += line + "\r\n";
  return text;
}

}  // namespace corvane

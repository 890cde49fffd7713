#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/ini_text.h"
#include "base/settings_store.h"

namespace corvane {

// The program's ini file holds a few keys; one far larger than this (or no regular file at
// all, such as a FIFO or a device) is refused with a FileError rather than read.
inline constexpr uint64_t kMaxIniFileSize = 1024 * 1024;

// A Windows-format ini file: "[Section]" headers and "Key=Value" lines. Sections and keys
// compare case-insensitively. Nothing is cached: every read looks at the file, and every
// write replaces the file at once, atomically.
class IniFile : public SettingsStore {
 public:
  explicit IniFile(std::filesystem::path path) : path_(std::move(path)) {}

  const std::filesystem::path& Path() const { return path_; }

  // The value's text, or `fallback` when the key is missing.
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& fallback) const;
  // A decimal integer, or hexadecimal with the prefix 0x; anything else reads as `fallback`.
  int32_t ReadInteger(const std::string& section, const std::string& key,
                      int32_t fallback) const override;
  // Any integer other than 0 is true.
  bool ReadBool(const std::string& section, const std::string& key, bool fallback) const;
  std::vector<std::string> ReadSectionKeys(const std::string& section) const;

  // Throws FileError "Unable to write to <path>" when the file system refuses.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, int32_t value) override;
  void WriteBool(const std::string& section, const std::string& key, bool value);

  // Parses an integer as the ini file stores it; false for anything else.
  static bool ParseInteger(const std::string& text, int32_t& value);

 private:
  // The file as it is now; a missing file is an empty one.
  IniText Contents() const;

  std::filesystem::path path_;
};

// The program's own ini file: the executable's path with the extension ".ini". A missing
// file is created holding one line with a single blank. Throws FileError when it cannot be.
class TMIniFile : public IniFile {
 public:
  explicit TMIniFile(const std::filesystem::path& executable);
  static std::filesystem::path PathFor(const std::filesystem::path& executable);
};

}  // namespace corvane

#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// Maps port numbers to device paths. The ports probed as a table are COM1..COM32; Windows gives
// USB serial devices any number up to COM256, and every one of those can be named and opened.
// Windows opens \\?\COMn; POSIX systems default to /dev/ttyACM0..15 for COM1..16 and
// /dev/ttyUSB0..15 for COM17..32 (under CORVANE_DEV_ROOT in place of /dev when that is set,
// posix/system_roots.h) and have no default path above COM32. Any number can be mapped to
// another path (the ini section "Ports", or a path given for one run).
class PortTable {
 public:
  static constexpr int kFirstPort = 1;
  static constexpr int kLastPort = 32;      // the last port of the probed table
  static constexpr int kHighestPort = 256;  // the highest COM number Windows gives

  std::string Path(int number) const;
  void Map(int number, std::string path);
  // Whether `number` is a COM number a port can have (1..256).
  static bool IsPortNumber(int number) { return number >= kFirstPort && number <= kHighestPort; }
  // The number whose path is `path`, if any: a port of the table, or a mapped one.
  std::optional<int> NumberOf(const std::string& path) const;
  // Maps `path` to a number for this run: its own number if it has one, otherwise the
  // highest number that no mapped or existing device uses. nullopt when all are taken.
  std::optional<int> Assign(const std::string& path);
  const std::map<int, std::string>& Overrides() const { return overrides_; }

  // Parses "COMn" (case-insensitive) or a plain number n; nullopt for anything else.
  static std::optional<int> ParseName(const std::string& text);

 private:
  std::map<int, std::string> overrides_;
};

// The device path of port `number` when nothing overrides it.
std::string DefaultPortPath(int number);

}  // namespace corvane

#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// Maps the port numbers COM1..COM32 to device paths. Windows opens \\?\COMn; POSIX systems
// default to /dev/ttyACM0..15 for COM1..16 and /dev/ttyUSB0..15 for COM17..32 (under
// CORVANE_DEV_ROOT in place of /dev when that is set, posix/system_roots.h). Any number can be
// mapped to another path (the ini section "Ports", or a path given for one run).
class PortTable {
 public:
  static constexpr int kFirstPort = 1;
  static constexpr int kLastPort = 32;

  std::string Path(int number) const;
  void Map(int number, std::string path);
  // The number whose path is `path`, if any.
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

#pragma once

#include <cstdint>
#include <string>

namespace corvane {

// Named values kept between runs, grouped in sections: what a component reads at start and
// writes back at close. The program's ini file is the one implementation; the link classes
// see only this, so they do not depend on where or how the values are stored.
class SettingsStore {
 public:
  virtual ~SettingsStore() = default;

  // The stored integer, or `fallback` when the key is missing or holds no integer.
  virtual int32_t ReadInteger(const std::string& section, const std::string& key,
                              int32_t fallback) const = 0;
  // Throws FileError when the value cannot be stored.
  virtual void WriteInteger(const std::string& section, const std::string& key, int32_t value) = 0;
};

}  // namespace corvane

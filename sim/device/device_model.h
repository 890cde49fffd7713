#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace corvane::sim {

// What a device does with one well-framed request addressed to it.
struct Answer {
  std::vector<uint8_t> payload;  // the reply's bytes after its command byte
  uint32_t busyUs = 0;           // how long the work takes before the reply can go out
  uint32_t silenceMs = 0;        // after the reply the device hears nothing this long
  bool restarts = false;         // after the reply the device restarts (cmdReset)
};

// The behaviour behind one link address: the bootloader, or one of the generic loaders.
// Refusals go to the trace; nullopt means the device sends no reply at all.
class DeviceModel {
 public:
  virtual ~DeviceModel() = default;
  virtual uint8_t Address() const = 0;
  virtual std::optional<Answer> Handle(uint8_t command, std::span<const uint8_t> payload) = 0;
  // The device's flash as --save-flash writes it.
  virtual std::vector<uint8_t> FlashDump() const = 0;
};

// Little-endian fields of a request payload.
inline uint16_t Word(std::span<const uint8_t> p, size_t at) {
  return static_cast<uint16_t>(p[at] | p[at + 1] << 8);
}
inline uint32_t Long(std::span<const uint8_t> p, size_t at) {
  return static_cast<uint32_t>(p[at]) | static_cast<uint32_t>(p[at + 1]) << 8 |
         static_cast<uint32_t>(p[at + 2]) << 16 | static_cast<uint32_t>(p[at + 3]) << 24;
}

}  // namespace corvane::sim

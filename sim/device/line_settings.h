#pragma once

#include <cstdint>
#include <vector>

namespace corvane::sim {

// The mark a device of a line carries in its settings: 'L', then its hub port.
inline constexpr uint8_t kLineSettingsMark = 'L';

// `settings` (4096 bytes) as the device at hub port `port` holds them: the first two bytes of
// every region of the region table are 'L' and the port, so that whose settings a device holds
// shows in a backup and after a restore. Regions shorter than 6 bytes are left alone (their
// last 4 bytes are the device's own), as is everything else.
std::vector<uint8_t> LineDeviceSettings(std::vector<uint8_t> settings, unsigned port);

}  // namespace corvane::sim

#pragma once

#include <vector>

#include "platform/device_list.h"

namespace corvane::testing {

// A system with no USB device of ours plugged in.
class NoDevices final : public DeviceList {
 public:
  std::vector<DeviceEntry> Entries() override { return {}; }
};

}  // namespace corvane::testing

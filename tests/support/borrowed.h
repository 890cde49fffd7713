#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/device_list.h"
#include "platform/serial_port.h"

namespace corvane::testing {

// Hands a test's fake ports to a program that wants to own its port system.
class BorrowedPorts final : public PortSystem {
 public:
  explicit BorrowedPorts(PortSystem& ports) : ports_(ports) {}
  bool Probe(int number) override { return ports_.Probe(number); }
  std::unique_ptr<SerialPort> Open(int number) override { return ports_.Open(number); }
  std::string Describe(int number) const override { return ports_.Describe(number); }
  std::optional<OpenFailure> LastFailure(int number) const override {
    return ports_.LastFailure(number);
  }

 private:
  PortSystem& ports_;
};

// Hands a test's device list to a program that wants to own it.
class BorrowedDevices final : public DeviceList {
 public:
  explicit BorrowedDevices(DeviceList& devices) : devices_(devices) {}
  std::vector<DeviceEntry> Entries() override { return devices_.Entries(); }

 private:
  DeviceList& devices_;
};

}  // namespace corvane::testing

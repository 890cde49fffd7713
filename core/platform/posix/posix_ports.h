#pragma once

#include <memory>
#include <string>

#include "platform/port_table.h"
#include "platform/serial_port.h"

namespace corvane {

// COM numbers resolved through a port table to terminal devices.
class PosixPortSystem final : public PortSystem {
 public:
  explicit PosixPortSystem(const PortTable& table) : table_(table) {}
  bool Probe(int number) override;
  std::unique_ptr<SerialPort> Open(int number) override;
  std::string Describe(int number) const override;

 private:
  const PortTable& table_;
};

// Opens a terminal device by path, exclusively and in raw mode; nullptr when it cannot.
std::unique_ptr<SerialPort> OpenSerialDevice(const std::string& path);

}  // namespace corvane

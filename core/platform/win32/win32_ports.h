#pragma once

#include <memory>
#include <string>

#include "platform/port_table.h"
#include "platform/serial_port.h"

namespace corvane {

// COM numbers resolved through a port table: \\?\COMn unless the table maps the number to
// another device name.
class Win32PortSystem final : public PortSystem {
 public:
  explicit Win32PortSystem(const PortTable& table) : table_(table) {}
  bool Probe(int number) override;
  std::unique_ptr<SerialPort> Open(int number) override;
  std::string Describe(int number) const override;

 private:
  const PortTable& table_;
};

// Opens a communications device by name (UTF-8) for reading and writing, unshared;
// nullptr when it cannot.
std::unique_ptr<SerialPort> OpenSerialDevice(const std::string& path);

}  // namespace corvane

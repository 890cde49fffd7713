#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace corvane {

// Line settings with the codes of the Windows serial API: parity 0 none, 1 odd, 2 even,
// 3 mark, 4 space; stop bits 0 one, 1 one and a half, 2 two.
struct LineSettings {
  uint32_t baudRate = 0;
  uint8_t byteSize = 8;
  uint8_t parity = 0;
  uint8_t stopBits = 0;
};

// One open serial port. Closing it is destroying it.
class SerialPort {
 public:
  virtual ~SerialPort() = default;

  virtual void SetQueueSizes(uint32_t input, uint32_t output) = 0;
  virtual bool GetLineSettings(LineSettings& settings) = 0;
  virtual bool SetLineSettings(const LineSettings& settings) = 0;
  // Reads return at once with what has arrived; writes never time out.
  virtual void SetImmediateReadTimeouts() = 0;
  virtual void SetDTR() = 0;
  virtual void SetRTS() = 0;
  virtual void ClearRTS() = 0;
  virtual void PurgeInput() = 0;
  virtual void PurgeOutput() = 0;
  // Discards pending input, then pending output. Every request starts with this, so ports
  // that can do both in one system call override it.
  virtual void PurgeInputAndOutput() {
    PurgeInput();
    PurgeOutput();
  }
  // 1 when a byte was read, 0 when none has arrived (or the device is gone).
  virtual int ReadByte(uint8_t& byte) = 0;
  virtual size_t Write(const uint8_t* data, size_t size) = 0;
  // True as soon as a byte is readable; false once `ms` milliseconds passed without one.
  virtual bool WaitReadable(uint32_t ms) = 0;
};

// The machine's serial ports COM1..COM32, by number.
class PortSystem {
 public:
  virtual ~PortSystem() = default;
  // Whether port `number` can be opened right now (opened without access rights, closed again).
  virtual bool Probe(int number) = 0;
  // Opens port `number` for reading and writing, unshared; nullptr when that fails.
  virtual std::unique_ptr<SerialPort> Open(int number) = 0;
  // "COMn", with the device path beside it where the system has one.
  virtual std::string Describe(int number) const = 0;
};

class PortTable;

// The operating system's ports, numbered through `table` (which must outlive the result).
std::unique_ptr<PortSystem> CreateSystemPortSystem(const PortTable& table);

// Opens a serial device by path or name (UTF-8) for reading and writing, for this program's
// use alone; nullptr when it cannot.
std::unique_ptr<SerialPort> OpenSerialDevice(const std::string& path);

}  // namespace corvane

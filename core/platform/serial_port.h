#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace corvane {

// Why the operating system refused to open a serial port. Front ends choose their advice
// from the kind (add the user to the port's group, plug the device in, close the program
// holding it); the system's own code and words travel along for the curious.
enum class OpenFailureKind {
  PermissionDenied,  // EACCES / EPERM
  NoSuchDevice,      // ENOENT / ENODEV / ENXIO, ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND
  Busy,              // another program holds the port: EBUSY, a lock we could not take,
                     // ERROR_ACCESS_DENIED / ERROR_SHARING_VIOLATION on Windows
  NotASerialPort,    // the path opened but is no terminal (ENOTTY)
  Other,             // anything else; systemText says what
};

struct OpenFailure {
  OpenFailureKind kind = OpenFailureKind::Other;
  int systemCode = 0;      // errno on POSIX, GetLastError() on Windows
  std::string systemText;  // strerror() / FormatMessageW() text, UTF-8
};

// The kind of failure an errno (POSIX) or GetLastError() code (Windows) of this system means.
OpenFailure OpenFailureFromSystem(int systemCode);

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
  // Reads return at once with what has arrived. Writes to a device that stops taking data
  // end after a time-out (Windows) instead of blocking for ever.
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
  // Why the last Probe or Open of port `number` failed; nullopt after a success, or when
  // nothing is known.
  virtual std::optional<OpenFailure> LastFailure(int number) const {
    (void)number;
    return std::nullopt;
  }
  // "COMn", with the device path beside it where the system has one.
  virtual std::string Describe(int number) const = 0;
};

class PortTable;

// The operating system's ports, numbered through `table` (which must outlive the result).
std::unique_ptr<PortSystem> CreateSystemPortSystem(const PortTable& table);

// Opens a serial device by path or name (UTF-8) for reading and writing, for this program's
// use alone; nullptr when it cannot, with the reason in `*failure` when that is given.
std::unique_ptr<SerialPort> OpenSerialDevice(const std::string& path,
                                             OpenFailure* failure = nullptr);

// Remembers, per port number, why the last attempt to open it failed. The system port
// tables use it to answer PortSystem::LastFailure.
class OpenFailureLog {
 public:
  void Note(int number, std::optional<OpenFailure> failure) {
    if (failure) {
      failures_[number] = std::move(*failure);
    } else {
      failures_.erase(number);
    }
  }
  std::optional<OpenFailure> Of(int number) const {
    const auto found = failures_.find(number);
    if (found == failures_.end()) return std::nullopt;
    return found->second;
  }

 private:
  std::map<int, OpenFailure> failures_;
};

}  // namespace corvane

// Serial ports on Windows through the communications API, non-overlapped.
//
// Reads return at once (read interval time-out MAXDWORD, total time-outs 0). Waiting for a
// byte must not sleep: Sleep(1) lasts a whole timer tick, 15.6 ms at the default resolution,
// which would add that much to every exchange. Instead the wait switches the time-outs to
// "return as soon as one byte has arrived, or after N ms" (interval and multiplier MAXDWORD,
// constant N) and reads one byte; the driver wakes the read the moment the byte comes in.
// That byte is kept as a one-byte look-ahead and is the next one ReadByte hands out.
//
// Every line settings record written carries the link's own rules (binary, no flow control,
// DTR raised, no abort on error), and writes have a time-out: see line_rules.h.
#include <windows.h>

#include "platform/port_table.h"
#include "platform/serial_port.h"
#include "platform/win32/line_rules.h"
#include "platform/win32/win32_text.h"

namespace corvane {
namespace {

DWORD StopBitsCode(uint8_t stopBits) {
  switch (stopBits) {
    case 1:
      return ONE5STOPBITS;
    case 2:
      return TWOSTOPBITS;
    default:
      return ONESTOPBIT;
  }
}

HANDLE OpenDevice(const std::string& path, DWORD access) {
  if (path.empty()) return INVALID_HANDLE_VALUE;
  const std::wstring name = win32::Widen(path);
  return CreateFileW(name.c_str(), access, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

bool IsValid(HANDLE handle) {
  return handle != INVALID_HANDLE_VALUE && handle != nullptr;
}

class Win32SerialPort final : public SerialPort {
 public:
  explicit Win32SerialPort(HANDLE handle) : handle_(handle) {
    // Whatever the driver or the port's last user left: the link's rules from the start,
    // and writes that cannot block for ever even before the first line settings.
    DCB dcb{};
    dcb.DCBlength = sizeof(dcb);
    if (GetCommState(handle_, &dcb)) {
      win32::ApplyLinkLineRules(dcb);
      SetCommState(handle_, &dcb);
      baudRate_ = dcb.BaudRate;
    }
    ApplyTimeouts(Mode::Immediate, 0);
  }
  ~Win32SerialPort() override { CloseHandle(handle_); }

  void SetQueueSizes(uint32_t input, uint32_t output) override {
    SetupComm(handle_, input, output);
  }

  bool GetLineSettings(LineSettings& settings) override {
    DCB dcb{};
    dcb.DCBlength = sizeof(dcb);
    if (!GetCommState(handle_, &dcb)) return false;
    settings.baudRate = dcb.BaudRate;
    settings.byteSize = dcb.ByteSize;
    settings.parity = dcb.Parity;
    settings.stopBits = dcb.StopBits;
    return true;
  }

  // The rate, data bits, parity and stop bits as asked; the rest of the record as the link's
  // rules have it (a driver that reports DTR off would otherwise drop DTR here).
  bool SetLineSettings(const LineSettings& settings) override {
    DCB dcb{};
    dcb.DCBlength = sizeof(dcb);
    if (!GetCommState(handle_, &dcb)) return false;
    dcb.BaudRate = settings.baudRate;
    dcb.ByteSize = settings.byteSize;
    dcb.Parity = settings.parity;
    dcb.StopBits = static_cast<BYTE>(StopBitsCode(settings.stopBits));
    win32::ApplyLinkLineRules(dcb);
    if (!SetCommState(handle_, &dcb)) return false;
    if (settings.baudRate != baudRate_) {
      // The write time-out follows the line's speed.
      baudRate_ = settings.baudRate;
      mode_ = Mode::Unknown;
    }
    return true;
  }

  void SetImmediateReadTimeouts() override {
    mode_ = Mode::Unknown;  // set them whatever was set before
    ApplyTimeouts(Mode::Immediate, 0);
  }

  void SetDTR() override { EscapeCommFunction(handle_, SETDTR); }
  void SetRTS() override { EscapeCommFunction(handle_, SETRTS); }
  void ClearRTS() override { EscapeCommFunction(handle_, CLRRTS); }

  void PurgeInput() override {
    // The look-ahead byte is input not yet read, so it goes too.
    hasLookAhead_ = false;
    PurgeComm(handle_, PURGE_RXCLEAR);
  }
  void PurgeOutput() override { PurgeComm(handle_, PURGE_TXCLEAR); }
  // One call for both queues: under Wine every call is a round trip to its server.
  void PurgeInputAndOutput() override {
    hasLookAhead_ = false;
    PurgeComm(handle_, PURGE_RXCLEAR | PURGE_TXCLEAR);
  }

  int ReadByte(uint8_t& byte) override {
    if (hasLookAhead_) {
      hasLookAhead_ = false;
      byte = lookAhead_;
      return 1;
    }
    // A read under time-outs other than "return at once" could block: no read then.
    if (gone_ || !ApplyTimeouts(Mode::Immediate, 0)) return 0;
    return ReadOne(byte) ? 1 : 0;
  }

  size_t Write(const uint8_t* data, size_t size) override {
    size_t done = 0;
    while (done < size && !gone_) {
      DWORD written = 0;
      const DWORD chunk = static_cast<DWORD>(size - done);
      if (!WriteFile(handle_, data + done, chunk, &written, nullptr)) {
        if (!RecoverFromLineError()) gone_ = true;
        break;
      }
      done += written;
      // Fewer bytes than asked: the write time-out passed, the device takes no more.
      if (written < chunk) break;
    }
    return done;
  }

  bool WaitReadable(uint32_t ms) override {
    if (hasLookAhead_) return true;
    if (gone_) {
      // A vanished device never becomes readable; let the caller's deadline run out
      // without spinning.
      Sleep(ms);
      return false;
    }
    // MAXDWORD would mean "no time-out" to the driver.
    const bool applied =
        ms == 0 ? ApplyTimeouts(Mode::Immediate, 0) : ApplyTimeouts(Mode::Waiting, ms);
    if (!applied) {
      Sleep(ms);
      return false;
    }
    if (!ReadOne(lookAhead_)) {
      if (gone_) Sleep(ms);
      return false;
    }
    hasLookAhead_ = true;
    return true;
  }

 private:
  enum class Mode { Unknown, Immediate, Waiting };

  // Only calls the driver when the time-outs change. False when they could not be set.
  bool ApplyTimeouts(Mode mode, DWORD waitMs) {
    if (mode == mode_ && (mode != Mode::Waiting || waitMs == waitMs_)) return true;
    COMMTIMEOUTS timeouts = win32::LinkTimeouts(mode == Mode::Waiting ? waitMs : 0, baudRate_);
    if (!SetCommTimeouts(handle_, &timeouts)) {
      mode_ = Mode::Unknown;
      return false;
    }
    mode_ = mode;
    waitMs_ = waitMs;
    return true;
  }

  bool ReadOne(uint8_t& byte) {
    DWORD read = 0;
    if (!ReadFile(handle_, &byte, 1, &read, nullptr)) {
      if (!RecoverFromLineError()) gone_ = true;
      return false;
    }
    return read == 1;
  }

  // A line error (framing, overrun) with abort-on-error set stops reads and writes until
  // the error is cleared; that is no reason to give the port up. Anything else (the USB
  // device was pulled) is.
  bool RecoverFromLineError() {
    if (GetLastError() != ERROR_OPERATION_ABORTED) return false;
    DWORD errors = 0;
    return ClearCommError(handle_, &errors, nullptr) != FALSE;
  }

  HANDLE handle_;
  Mode mode_ = Mode::Unknown;
  DWORD waitMs_ = 0;
  uint32_t baudRate_ = 0;
  bool hasLookAhead_ = false;
  uint8_t lookAhead_ = 0;
  bool gone_ = false;
};

// COM numbers resolved through a port table: \\?\COMn unless the table maps the number to
// another device name.
class Win32PortSystem final : public PortSystem {
 public:
  explicit Win32PortSystem(const PortTable& table) : table_(table) {}

  bool Probe(int number) override {
    // No access rights: this only asks whether the device exists and is not held by anyone.
    HANDLE handle = OpenDevice(table_.Path(number), 0);
    if (!IsValid(handle)) {
      failures_.Note(number, OpenFailureFromSystem(static_cast<int>(GetLastError())));
      return false;
    }
    CloseHandle(handle);
    failures_.Note(number, std::nullopt);
    return true;
  }

  std::unique_ptr<SerialPort> Open(int number) override {
    OpenFailure failure;
    auto port = OpenSerialDevice(table_.Path(number), &failure);
    failures_.Note(number, port ? std::nullopt : std::optional<OpenFailure>(failure));
    return port;
  }

  std::optional<OpenFailure> LastFailure(int number) const override { return failures_.Of(number); }

  std::string Describe(int number) const override {
    std::string name = "COM" + std::to_string(number);
    const std::string path = table_.Path(number);
    if (path == DefaultPortPath(number)) return name;
    return name + " " + path;
  }

 private:
  const PortTable& table_;
  OpenFailureLog failures_;
};

}  // namespace

OpenFailure OpenFailureFromSystem(int systemCode) {
  OpenFailure failure;
  failure.systemCode = systemCode;
  failure.systemText = win32::SystemMessage(static_cast<DWORD>(systemCode));
  switch (static_cast<DWORD>(systemCode)) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST:
      failure.kind = OpenFailureKind::NoSuchDevice;
      break;
    // COM ports carry no per-user rights: "access denied" is what a port another program
    // holds answers.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
      failure.kind = OpenFailureKind::Busy;
      break;
    default:
      failure.kind = OpenFailureKind::Other;
      break;
  }
  return failure;
}

std::unique_ptr<SerialPort> OpenSerialDevice(const std::string& path, OpenFailure* failure) {
  if (path.empty()) {
    if (failure) *failure = OpenFailureFromSystem(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  HANDLE handle = OpenDevice(path, GENERIC_READ | GENERIC_WRITE);
  if (!IsValid(handle)) {
    if (failure) *failure = OpenFailureFromSystem(static_cast<int>(GetLastError()));
    return nullptr;
  }
  return std::make_unique<Win32SerialPort>(handle);
}

std::unique_ptr<PortSystem> CreateSystemPortSystem(const PortTable& table) {
  return std::make_unique<Win32PortSystem>(table);
}

}  // namespace corvane

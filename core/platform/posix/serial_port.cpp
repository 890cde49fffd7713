// Serial ports on POSIX systems: termios in raw mode, exclusive use through flock and
// TIOCEXCL, reads that never block, and readiness waits through ppoll (poll where the system
// has no ppoll).
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <optional>

#include "platform/port_table.h"
#include "platform/posix/write_all.h"
#include "platform/serial_port.h"

namespace corvane {
namespace {

struct BaudEntry {
  uint32_t rate;
  speed_t code;
};

// The rates above 230400 baud are not POSIX; each is offered where the system defines it.
constexpr BaudEntry kBaudRates[] = {
    {50, B50},           {75, B75},         {110, B110},       {134, B134},     {150, B150},
    {200, B200},         {300, B300},       {600, B600},       {1200, B1200},   {1800, B1800},
    {2400, B2400},       {4800, B4800},     {9600, B9600},     {19200, B19200}, {38400, B38400},
    {57600, B57600},     {115200, B115200}, {230400, B230400},
#ifdef B460800
    {460800, B460800},
#endif
#ifdef B500000
    {500000, B500000},
#endif
#ifdef B576000
    {576000, B576000},
#endif
#ifdef B921600
    {921600, B921600},
#endif
#ifdef B1000000
    {1000000, B1000000},
#endif
#ifdef B1152000
    {1152000, B1152000},
#endif
#ifdef B1500000
    {1500000, B1500000},
#endif
#ifdef B2000000
    {2000000, B2000000},
#endif
#ifdef B2500000
    {2500000, B2500000},
#endif
#ifdef B3000000
    {3000000, B3000000},
#endif
#ifdef B3500000
    {3500000, B3500000},
#endif
#ifdef B4000000
    {4000000, B4000000},
#endif
};

// Mark and space parity (CMSPAR) are Linux's; elsewhere a line cannot be set to them.
#ifdef CMSPAR
constexpr tcflag_t kMarkOrSpace = CMSPAR;
#else
constexpr tcflag_t kMarkOrSpace = 0;
#endif

bool SpeedCode(uint32_t rate, speed_t& code) {
  for (const auto& entry : kBaudRates) {
    if (entry.rate == rate) {
      code = entry.code;
      return true;
    }
  }
  return false;
}

uint32_t RateOf(speed_t code) {
  for (const auto& entry : kBaudRates) {
    if (entry.code == code) return entry.rate;
  }
  return 0;
}

timespec ToTimespec(std::chrono::steady_clock::duration span) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(span).count();
  return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

#if defined(__linux__) || defined(__FreeBSD__)
// Waits up to `span` for `pfd`'s events, with the time-out in nanoseconds.
int PollFor(pollfd& pfd, std::chrono::steady_clock::duration span) {
  const timespec timeout = ToTimespec(span);
  return ppoll(&pfd, 1, &timeout, nullptr);
}
#else
// Without ppoll: whole milliseconds, rounded up so that a fraction is not a zero time-out.
int PollFor(pollfd& pfd, std::chrono::steady_clock::duration span) {
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(span).count();
  return poll(&pfd, 1, static_cast<int>(std::min<decltype(ms)>(ms, 1 << 30)));
}
#endif

void SleepUntil(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return;
    const timespec span = ToTimespec(left);
    nanosleep(&span, nullptr);  // woken early by a signal: go round again
  }
}

// Opens the terminal at `path`; -1 with the reason in `failure` when it cannot.
int OpenTty(const std::string& path, OpenFailure& failure) {
  if (path.empty()) {
    failure = OpenFailureFromSystem(ENOENT);
    return -1;
  }
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    failure = OpenFailureFromSystem(errno);
    return -1;
  }
  if (!isatty(fd)) {
    failure = OpenFailureFromSystem(ENOTTY);
    ::close(fd);
    return -1;
  }
  // Another program (or another copy of ours) holding the port makes it unavailable.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    failure = OpenFailureFromSystem(errno == EWOULDBLOCK ? EBUSY : errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

class PosixSerialPort final : public SerialPort {
 public:
  explicit PosixSerialPort(int fd) : fd_(fd) {}
  ~PosixSerialPort() override {
    // Exclusive mode outlives the descriptor on a pseudo-terminal; give it back so that the
    // port can be opened again (the connection loop reopens it at once).
    ioctl(fd_, TIOCNXCL);
    ::close(fd_);
  }

  void SetQueueSizes(uint32_t, uint32_t) override {}  // the kernel sizes its own queues

  bool GetLineSettings(LineSettings& settings) override {
    termios tio{};
    if (tcgetattr(fd_, &tio) != 0) return false;
    settings.baudRate = RateOf(cfgetospeed(&tio));
    switch (tio.c_cflag & CSIZE) {
      case CS5:
        settings.byteSize = 5;
        break;
      case CS6:
        settings.byteSize = 6;
        break;
      case CS7:
        settings.byteSize = 7;
        break;
      default:
        settings.byteSize = 8;
        break;
    }
    if (!(tio.c_cflag & PARENB)) {
      settings.parity = 0;
    } else if (tio.c_cflag & kMarkOrSpace) {
      settings.parity = (tio.c_cflag & PARODD) ? 3 : 4;
    } else {
      settings.parity = (tio.c_cflag & PARODD) ? 1 : 2;
    }
    settings.stopBits = (tio.c_cflag & CSTOPB) ? 2 : 0;
    return true;
  }

  bool SetLineSettings(const LineSettings& settings) override {
    termios tio{};
    if (tcgetattr(fd_, &tio) != 0) return false;
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    // A rate the driver does not know is not applied; the read-back then shows the old one.
    speed_t code;
    if (SpeedCode(settings.baudRate, code)) {
      cfsetispeed(&tio, code);
      cfsetospeed(&tio, code);
    }
    tio.c_cflag &= ~CSIZE;
    switch (settings.byteSize) {
      case 5:
        tio.c_cflag |= CS5;
        break;
      case 6:
        tio.c_cflag |= CS6;
        break;
      case 7:
        tio.c_cflag |= CS7;
        break;
      default:
        tio.c_cflag |= CS8;
        break;
    }
    const bool markOrSpace = settings.parity == 3 || settings.parity == 4;
    if (markOrSpace && kMarkOrSpace == 0) return false;
    tio.c_cflag &= ~(PARENB | PARODD | kMarkOrSpace);
    switch (settings.parity) {
      case 1:
        tio.c_cflag |= PARENB | PARODD;
        break;
      case 2:
        tio.c_cflag |= PARENB;
        break;
      case 3:
        tio.c_cflag |= PARENB | PARODD | kMarkOrSpace;
        break;
      case 4:
        tio.c_cflag |= PARENB | kMarkOrSpace;
        break;
      default:
        break;
    }
    if (settings.stopBits == 0) {
      tio.c_cflag &= ~CSTOPB;
    } else {
      tio.c_cflag |= CSTOPB;
    }
    return tcsetattr(fd_, TCSANOW, &tio) == 0;
  }

  void SetImmediateReadTimeouts() override {
    termios tio{};
    if (tcgetattr(fd_, &tio) != 0) return;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    tcsetattr(fd_, TCSANOW, &tio);
  }

  // Pseudo-terminals have no modem lines (ENOTTY); the results are not looked at.
  void SetDTR() override { ModemLine(TIOCMBIS, TIOCM_DTR); }
  void SetRTS() override { ModemLine(TIOCMBIS, TIOCM_RTS); }
  void ClearRTS() override { ModemLine(TIOCMBIC, TIOCM_RTS); }

  void PurgeInput() override {
    head_ = tail_ = 0;
    tcflush(fd_, TCIFLUSH);
  }
  void PurgeOutput() override { tcflush(fd_, TCOFLUSH); }
  // TCIOFLUSH flushes the input first, then the output: the order the exchange needs.
  void PurgeInputAndOutput() override {
    head_ = tail_ = 0;
    tcflush(fd_, TCIOFLUSH);
  }

  int ReadByte(uint8_t& byte) override {
    if (head_ == tail_ && !Fill()) return 0;
    byte = buffer_[head_++];
    return 1;
  }

  size_t Write(const uint8_t* data, size_t size) override {
    if (hungUp_) return 0;
    // A full output queue gets up to a second to drain.
    const size_t done = WriteAll(fd_, data, size, 1000);
    if (done < size && errno == EIO) hungUp_ = true;
    return done;
  }

  bool WaitReadable(uint32_t ms) override {
    if (head_ != tail_) return true;
    using Steady = std::chrono::steady_clock;
    const auto deadline = Steady::now() + std::chrono::milliseconds(ms);
    for (;;) {
      if (hungUp_) {
        // A vanished device never becomes readable; let the caller's deadline run out
        // without spinning.
        SleepUntil(deadline);
        return false;
      }
      // The time left goes to the kernel in nanoseconds. Whole milliseconds would round the
      // last fraction of a 1 ms wait down to a zero time-out, and the receiver, which waits
      // in 1 ms slices, would then spin on the line instead of sleeping on it.
      const auto left = std::max(Steady::duration::zero(), deadline - Steady::now());
      pollfd pfd{fd_, POLLIN, 0};
      const int r = PollFor(pfd, left);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      // A hung-up terminal reports itself readable; only bytes actually read count.
      if ((pfd.revents & POLLIN) && Fill()) return true;
      if (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) hungUp_ = true;
    }
  }

 private:
  void ModemLine(unsigned long request, int bits) { ioctl(fd_, request, &bits); }

  // Takes what the driver holds, so that a frame costs one read call, not one per byte.
  bool Fill() {
    if (hungUp_) return false;
    for (;;) {
      ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
      if (n > 0) {
        head_ = 0;
        tail_ = static_cast<size_t>(n);
        return true;
      }
      if (n < 0 && errno == EINTR) continue;
      // With VMIN = VTIME = 0 a terminal answers 0 when nothing has arrived; a vanished
      // device answers EIO (poll reports the hang-up otherwise).
      if (n < 0 && errno == EIO) hungUp_ = true;
      return false;
    }
  }

  int fd_;
  std::array<uint8_t, 512> buffer_{};
  size_t head_ = 0;
  size_t tail_ = 0;
  bool hungUp_ = false;
};

// COM numbers resolved through a port table to terminal devices.
class PosixPortSystem final : public PortSystem {
 public:
  explicit PosixPortSystem(const PortTable& table) : table_(table) {}

  bool Probe(int number) override {
    OpenFailure failure;
    int fd = OpenTty(table_.Path(number), failure);
    if (fd < 0) {
      failures_.Note(number, failure);
      return false;
    }
    ::close(fd);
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
    return "COM" + std::to_string(number) + " " + table_.Path(number);
  }

 private:
  const PortTable& table_;
  OpenFailureLog failures_;
};

}  // namespace

OpenFailure OpenFailureFromSystem(int systemCode) {
  OpenFailure failure;
  failure.systemCode = systemCode;
  failure.systemText = std::strerror(systemCode);
  switch (systemCode) {
    case EACCES:
    case EPERM:
      failure.kind = OpenFailureKind::PermissionDenied;
      break;
    case ENOENT:
    case ENODEV:
    case ENXIO:
      failure.kind = OpenFailureKind::NoSuchDevice;
      break;
    case EBUSY:
      failure.kind = OpenFailureKind::Busy;
      break;
    case ENOTTY:
      failure.kind = OpenFailureKind::NotASerialPort;
      break;
    default:
      failure.kind = OpenFailureKind::Other;
      break;
  }
  return failure;
}

std::unique_ptr<SerialPort> OpenSerialDevice(const std::string& path, OpenFailure* failure) {
  OpenFailure reason;
  int fd = OpenTty(path, reason);
  if (fd < 0) {
    if (failure) *failure = reason;
    return nullptr;
  }
  ioctl(fd, TIOCEXCL);
  auto port = std::make_unique<PosixSerialPort>(fd);
  LineSettings raw;
  if (!port->GetLineSettings(raw) || !port->SetLineSettings(raw)) {
    if (failure) *failure = OpenFailureFromSystem(errno);
    return nullptr;
  }
  return port;
}

}  // namespace corvane

namespace corvane {

std::unique_ptr<PortSystem> CreateSystemPortSystem(const PortTable& table) {
  return std::make_unique<PosixPortSystem>(table);
}

}  // namespace corvane

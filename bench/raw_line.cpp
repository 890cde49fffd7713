/*
 * Opens a terminal raw and carries whole frames over it: the constructor sets the line up and
 * discards what was pending, Write sends a request and ReadFrame gathers its reply.
 */
#include "raw_line.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>

#include "platform/posix/write_all.h"

namespace corvane::bench {

RawLine::RawLine(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) throw std::runtime_error("cannot open " + path);
  termios tio{};
  // The destructor does not run when a constructor throws, so the descriptor has to be closed by
  // hand here.
  if (tcgetattr(fd_, &tio) != 0) {
    ::close(fd_);
    throw std::runtime_error(path + " is not a terminal");
  }
  cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD | CSTOPB;
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  cfsetispeed(&tio, B115200);
  cfsetospeed(&tio, B115200);
  tcsetattr(fd_, TCSANOW, &tio);
  tcflush(fd_, TCIOFLUSH);
}

RawLine::~RawLine() {
  if (fd_ >= 0) ::close(fd_);
}

void RawLine::Write(const uint8_t* data, size_t size) {
  if (WriteAll(fd_, data, size, 1000) != size) {
    throw std::runtime_error("write to the emulator failed");
  }
}

bool RawLine::ReadFrame(std::array<uint8_t, 256>& frame, int timeoutMs) {
  size_t got = 0;
  size_t want = frame.size();
  while (got < want) {
    pollfd pfd{fd_, POLLIN, 0};
    // The time-out starts afresh with each wait, so a frame that arrives in pieces may take longer
    // than `timeoutMs` in all.
    const int r = poll(&pfd, 1, timeoutMs);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    const ssize_t n = ::read(fd_, frame.data() + got, want - got);
    if (n > 0) {
      // The size byte counts itself: 6 means five more bytes. It cannot hold 256, so 0 stands for
      // that.
      if (got == 0) want = frame[0] == 0 ? 256 : frame[0];
      got += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
      return false;
    }
  }
  return true;
}

}  // namespace corvane::bench

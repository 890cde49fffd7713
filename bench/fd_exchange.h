#pragma once

// Whole reads and writes on a descriptor for the probes that measure a line without Corvane:
// the plainest client and device, with nothing of the product's own port code in them.
#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace corvane::bench {

// Reads exactly `size` bytes; false on end of file, an error, or no byte within `timeoutMs`
// (-1: no limit) of the last.
inline bool ReadExactly(int fd, uint8_t* data, size_t size, int timeoutMs) {
  size_t got = 0;
  while (got < size) {
    pollfd p{fd, POLLIN, 0};
    const int r = poll(&p, 1, timeoutMs);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    const ssize_t n = read(fd, data + got, size - got);
    if (n > 0) got += static_cast<size_t>(n);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return false;
  }
  return true;
}

// Writes all of `data`; false on an error other than an interruption or a full queue.
inline bool WriteAll(int fd, const uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n > 0) done += static_cast<size_t>(n);
    if (n < 0 && errno != EINTR && errno != EAGAIN) return false;
  }
  return true;
}

}  // namespace corvane::bench

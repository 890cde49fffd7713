/*
 * Alternates write() with waits in poll() until the buffer is out or the descriptor gives up.
 */
#include "platform/posix/write_all.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

namespace corvane {

size_t WriteAll(int fd, const uint8_t* data, size_t size, int drainMs) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      // Each wait gets the full drainMs anew, so the call may last longer.
      pollfd pfd{fd, POLLOUT, 0};
      if (poll(&pfd, 1, drainMs) > 0 && (pfd.revents & POLLOUT)) continue;
      // poll() may have overwritten errno.
      errno = EAGAIN;
    } else if (n == 0) {
      errno = EIO;  // nothing taken and no error: count it as a failed write
    }
    break;
  }
  return done;
}

}  // namespace corvane

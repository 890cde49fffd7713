#pragma once

// Writing a whole buffer to a file descriptor on POSIX systems.
#include <cstddef>
#include <cstdint>

namespace corvane {

// Writes `size` bytes from `data` to `fd`, again after a signal interrupts the call and, on a
// non-blocking descriptor whose output queue is full, after waiting up to `drainMs` for room.
// Gives how many bytes were written: fewer than `size` when the descriptor fails (errno says
// why) or no room comes in time (errno is EAGAIN).
size_t WriteAll(int fd, const uint8_t* data, size_t size, int drainMs);

}  // namespace corvane

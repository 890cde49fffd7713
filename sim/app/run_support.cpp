/*
 * Support for running the emulator from a command line: waiting until it should end, saving the
 * device's memories to files and sending its trace to one. An empty file name is a request for
 * nothing and counts as success. A file that cannot be written or opened is reported on standard
 * error and returned as false.
 */
#include "app/run_support.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/command_line.h"
#include "base/errors.h"
#include "platform/files.h"
#include "platform/translation.h"

namespace corvane::sim {

void WaitForTheEnd(int stopFd) {
  int inputFd = STDIN_FILENO;
  for (;;) {
    // The set is rebuilt on each pass because inputFd can turn -1; then only stopFd is polled.
    pollfd fds[2] = {{stopFd, POLLIN, 0}, {inputFd, POLLIN, 0}};
    const int r = poll(fds, inputFd >= 0 ? 2 : 1, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents) return;
    if (inputFd >= 0 && fds[1].revents) {
      char buffer[4096];
      const ssize_t n = ::read(inputFd, buffer, sizeof buffer);
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
        if (n == 0) {
          Say(Tr("standard input ended; stopping"));
          return;
        }
        // A terminal that does not let a background emulator read is no longer watched.
        inputFd = -1;
      }
    }
  }
}

bool SaveIfAsked(const std::string& file, const std::vector<uint8_t>& bytes) {
  if (file.empty()) return true;
  try {
    WriteFileAtomically(PathFromUtf8(file), bytes);
    return true;
  } catch (const Error& e) {
    std::fprintf(stderr, "corvane-sim: %s\n", e.what());
    return false;
  }
}

bool SaveDevice(SimDevice& device, const std::string& settingsFile, const std::string& flashFile) {
  Bootloader* bootloader = device.BootloaderModel();
  // The result is kept instead of returned at once, so a failed settings file does not keep the
  // flash from being written.
  const bool settingsSaved =
      SaveIfAsked(settingsFile, bootloader ? bootloader->Settings() : std::vector<uint8_t>{});
  return SaveIfAsked(flashFile, device.FlashDump()) && settingsSaved;
}

bool TraceInto(SimDevice& device, const std::string& file,
               std::unique_ptr<FILE, int (*)(FILE*)>& holder) {
  if (file.empty()) return true;
  holder.reset(std::fopen(file.c_str(), "w"));
  if (!holder) {
    std::fprintf(stderr, "corvane-sim: --trace %s: %s\n", file.c_str(), std::strerror(errno));
    return false;
  }
  // Line buffering lets a reader follow the trace while the emulator runs.
  setvbuf(holder.get(), nullptr, _IOLBF, 0);
  FILE* sink = holder.get();
  // The sink holds the bare pointer, so holder must outlive every line traced through it.
  device.Trace().SetSink([sink](const std::string& line) {
    std::fputs(line.c_str(), sink);
    std::fputc('\n', sink);
  });
  return true;
}

}  // namespace corvane::sim

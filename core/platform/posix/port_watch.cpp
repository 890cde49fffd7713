// Port presence on POSIX systems: the device file (or a symbolic link to it) exists and may be
// opened for reading and writing. The folder that holds it is watched with inotify where the
// system has it, so that a new device file is seen as soon as it is made; the caller still
// asks again at short intervals, which covers systems without inotify and permissions that
// udev sets a moment after the file appears.
#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <filesystem>

#include "platform/port_watch.h"

#if defined(__linux__)
#include <sys/inotify.h>
#endif

namespace corvane {
namespace {

class PosixPortWatch final : public PortWatch {
 public:
  explicit PosixPortWatch(std::string path) : path_(std::move(path)) {
#if defined(__linux__)
    events_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    const std::string folder = std::filesystem::path(path_).parent_path().string();
    if (events_ >= 0 &&
        inotify_add_watch(events_, folder.empty() ? "." : folder.c_str(),
                          IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_ATTRIB) < 0) {
      ::close(events_);
      events_ = -1;
    }
#endif
  }
  ~PosixPortWatch() override {
    if (events_ >= 0) ::close(events_);
  }

  bool Present() override {
    return ::access(path_.c_str(), R_OK | W_OK) == 0;
  }

  void WaitForChange(uint32_t ms) override {
    if (events_ < 0) {
      ::usleep(ms * 1000);
      return;
    }
    pollfd pfd{events_, POLLIN, 0};
    if (::poll(&pfd, 1, static_cast<int>(ms)) > 0) {
      char drained[4096];
      while (::read(events_, drained, sizeof drained) > 0) {
      }
    }
  }

 private:
  std::string path_;
  int events_ = -1;
};

}  // namespace

std::unique_ptr<PortWatch> CreatePortWatch(const std::string& path) {
  return std::make_unique<PosixPortWatch>(path);
}

}  // namespace corvane

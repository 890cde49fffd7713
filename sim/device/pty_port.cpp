#include "device/pty_port.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace corvane::sim {
namespace {

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

PtyPort::PtyPort() {
  Open();
}

PtyPort::~PtyPort() {
  Close();
}

void PtyPort::Open() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    CloseFd(master_);
    throw std::runtime_error("cannot open a pseudo-terminal");
  }
  char name[128];
  if (ptsname_r(master_, name, sizeof name) != 0) {
    CloseFd(master_);
    throw std::runtime_error("cannot name the pseudo-terminal");
  }
  path_ = name;
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  // With this descriptor open the master never sees the line drop when a host closes it.
  keptSlave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (keptSlave_ < 0) {
    CloseFd(master_);
    throw std::runtime_error("cannot open " + path_);
  }
  // Raw from the start: no echo of the replies back into the emulator before a host opens it.
  termios tio{};
  if (tcgetattr(keptSlave_, &tio) == 0) {
    cfmakeraw(&tio);
    tcsetattr(keptSlave_, TCSANOW, &tio);
  }
  closeWatch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (closeWatch_ >= 0 &&
      inotify_add_watch(closeWatch_, name, IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
    CloseFd(closeWatch_);
  }
}

void PtyPort::Close() {
  CloseFd(readWatch_);
  CloseFd(closeWatch_);
  CloseFd(keptSlave_);
  CloseFd(master_);
}

void PtyPort::Attend() {
  char events[4096];
  while (::read(closeWatch_, events, sizeof events) > 0) {
  }
  ioctl(keptSlave_, TIOCNXCL);
}

void PtyPort::BeforeLastReply() {
  CloseFd(readWatch_);
  readWatch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (readWatch_ >= 0 && inotify_add_watch(readWatch_, path_.c_str(),
                                           IN_ACCESS | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
    CloseFd(readWatch_);
  }
}

bool PtyPort::AwaitLastReplyTaken(int stopFd) {
  // The kernel moves what the master wrote to the host's side a moment later, on a worker of
  // its own: an empty input queue right after the write does not mean the host has read the
  // reply, and leaving then loses it on a busy machine. The reply counts as read once the host
  // has read from the terminal and nothing is left queued, or once the host has closed the
  // terminal; a host that does not read is given a second.
  if (readWatch_ < 0) return true;
  struct WatchEnd {
    int& fd;
    ~WatchEnd() { CloseFd(fd); }
  } watchEnd{readWatch_};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  bool hostRead = false;
  for (;;) {
    alignas(inotify_event) char events[4096];
    ssize_t n;
    while ((n = ::read(readWatch_, events, sizeof events)) > 0) {
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        if (event->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) return true;
        if (event->mask & IN_ACCESS) hostRead = true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    int queued = 0;
    if (ioctl(keptSlave_, TIOCINQ, &queued) != 0) return true;
    if (hostRead && queued == 0) return true;
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return true;
    const timespec timeout{static_cast<time_t>(left.count() / 1000000000),
                           static_cast<long>(left.count() % 1000000000)};
    pollfd fds[2] = {{readWatch_, POLLIN, 0}, {stopFd, POLLIN, 0}};
    if (ppoll(fds, 2, &timeout, nullptr) > 0 && fds[1].revents) return false;
  }
}

}  // namespace corvane::sim

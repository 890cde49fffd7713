// The pseudo-terminal side of the emulator: poll-driven, each chunk that arrives is read in one
// call and each reply is written in one call, so the emulator adds next to nothing to a
// request's round trip.
#include "device/pty_server.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <stdexcept>

#include "platform/posix/write_all.h"

namespace corvane::sim {
namespace {

uint64_t NowUs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

PtyServer::PtyServer(SimDevice& device) : device_(device) {
  OpenTerminal();
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
    HangUp();
    throw std::runtime_error("cannot create a pipe");
  }
  stopRead_ = pipeFds[0];
  stopWrite_ = pipeFds[1];
}

void PtyServer::OpenTerminal() {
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

PtyServer::~PtyServer() {
  HangUp();
  CloseFd(stopRead_);
  CloseFd(stopWrite_);
}

void PtyServer::HangUp() {
  CloseFd(readWatch_);
  CloseFd(closeWatch_);
  CloseFd(keptSlave_);
  CloseFd(master_);
}

void PtyServer::ReleaseExclusiveUse() {
  char events[4096];
  while (::read(closeWatch_, events, sizeof events) > 0) {
  }
  ioctl(keptSlave_, TIOCNXCL);
}

void PtyServer::Stop() {
  const char byte = 1;
  // Async-signal-safe; a full pipe already holds a stop.
  [[maybe_unused]] ssize_t n = ::write(stopWrite_, &byte, 1);
}

PtyServer::End PtyServer::Serve(int inputFd) {
  const End end = ServeUntilEnd(inputFd);
  DropScheduled("the emulator stopped first");
  return end;
}

PtyServer::End PtyServer::ServeUntilEnd(int inputFd) {
  std::array<uint8_t, 4096> buffer;
  for (;;) {
    if (stopped_) return End::Stopped;
    if (master_ < 0) return End::HungUp;
    SendDue();
    pollfd fds[4] = {{master_, POLLIN, 0},
                     {stopRead_, POLLIN, 0},
                     {closeWatch_, POLLIN, 0},
                     {inputFd, POLLIN, 0}};
    const int count = inputFd >= 0 ? 4 : 3;
    // Nothing scheduled: wait for the line alone; else no longer than the next output is due.
    timespec untilDue{};
    const timespec* timeout = nullptr;
    if (!schedule_.empty()) {
      const uint64_t now = NowUs();
      const uint64_t left = schedule_.begin()->first > now ? schedule_.begin()->first - now : 0;
      untilDue = {static_cast<time_t>(left / 1000000), static_cast<long>(left % 1000000 * 1000)};
      timeout = &untilDue;
    }
    const int r = ppoll(fds, static_cast<nfds_t>(count), timeout, nullptr);
    if (r < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    if (r == 0) continue;
    if (fds[1].revents) {
      stopped_ = true;
      return End::Stopped;
    }
    if (fds[2].revents) ReleaseExclusiveUse();
    if (count == 4 && fds[3].revents) {
      const ssize_t n = ::read(inputFd, buffer.data(), buffer.size());
      if (n == 0) return End::InputClosed;
      // A terminal that does not let a background emulator read is simply no longer watched.
      if (n < 0 && errno != EINTR && errno != EAGAIN) inputFd = -1;
    }
    if (fds[0].revents & POLLIN) {
      const ssize_t n = ::read(master_, buffer.data(), buffer.size());
      if (n > 0) {
        for (SimOutput& output :
             device_.Receive(std::span(buffer.data(), static_cast<size_t>(n)), NowUs())) {
          const bool restart = output.restart;
          if (output.deferMs) {
            Schedule(std::move(output));
          } else {
            if (restart && replugAfterMs_ && !output.bytes.empty()) WatchHostReads();
            Send(output);
          }
          if (stopped_ || master_ < 0) break;
          if (restart && replugAfterMs_) {
            // What else came with the reset is lost with the restart.
            if (!Replug()) return End::Stopped;
            break;
          }
        }
      }
    } else if (fds[0].revents & (POLLHUP | POLLERR)) {
      // Cannot happen while the kept descriptor is open; do not spin if it does.
      Pause(1000, true);
    }
  }
}

void PtyServer::ReplugAfterReset(uint32_t afterMs, std::function<void()> gone,
                                 std::function<void(const std::string&)> back) {
  replugAfterMs_ = afterMs;
  gone_ = std::move(gone);
  back_ = std::move(back);
}

bool PtyServer::Replug() {
  DropScheduled("the device left the line to restart");
  const bool stayed = AwaitResetReplyRead();
  CloseFd(readWatch_);
  if (!stayed) return false;
  device_.Trace().Note("the device leaves the line to restart");
  HangUp();
  if (gone_) gone_();
  if (!Pause(uint64_t{*replugAfterMs_} * 1000, false)) return false;
  OpenTerminal();
  device_.Trace().Note("the device is back on " + path_);
  if (back_) back_(path_);
  return true;
}

void PtyServer::WatchHostReads() {
  CloseFd(readWatch_);
  readWatch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (readWatch_ >= 0 && inotify_add_watch(readWatch_, path_.c_str(),
                                           IN_ACCESS | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
    CloseFd(readWatch_);
  }
}

bool PtyServer::AwaitResetReplyRead() {
  // A device sends the reply to cmdReset before it restarts, so the host gets it. The kernel
  // moves what the master wrote to the host's side a moment later, on a worker of its own: an
  // empty input queue right after the write does not mean the host has read the reply, and
  // leaving then loses it on a busy machine. The reply counts as read once the host has read
  // from the terminal and nothing is left queued, or once the host has closed the terminal; a
  // host that does not read is given a second.
  if (readWatch_ < 0) return true;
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
    pollfd fds[2] = {{readWatch_, POLLIN, 0}, {stopRead_, POLLIN, 0}};
    const int r = ppoll(fds, 2, &timeout, nullptr);
    if (r > 0 && fds[1].revents) {
      stopped_ = true;
      return false;
    }
  }
}

void PtyServer::Send(const SimOutput& output) {
  if (output.delayUs > 0 && !Pause(output.delayUs, true)) return;
  // What came due before this output goes out before it, as it would from a device.
  SendDue();
  if (output.hangup) {
    DropScheduled("the line was hung up");
    HangUp();
    return;
  }
  SimTrace& trace = device_.Trace();
  if (output.stallMs > 0 && output.bytes.size() > 1) {
    trace.Sent(std::span(output.bytes).first(1), "first byte");
    if (!WriteAll(output.bytes.data(), 1)) return;
    // Nothing else goes out inside the frame.
    if (!Pause(uint64_t{output.stallMs} * 1000, false)) return;
    trace.Sent(std::span(output.bytes).subspan(1), "the rest");
    WriteAll(output.bytes.data() + 1, output.bytes.size() - 1);
    return;
  }
  trace.Sent(output.bytes, output.remark);
  WriteAll(output.bytes.data(), output.bytes.size());
}

void PtyServer::Schedule(SimOutput output) {
  const uint64_t due = NowUs() + output.delayUs + uint64_t{output.deferMs.value_or(0)} * 1000;
  schedule_.emplace(due, std::move(output));
}

void PtyServer::SendDue() {
  while (!schedule_.empty() && schedule_.begin()->first <= NowUs() && master_ >= 0) {
    const SimOutput output = std::move(schedule_.begin()->second);
    schedule_.erase(schedule_.begin());
    device_.Trace().Sent(output.bytes, output.remark);
    WriteAll(output.bytes.data(), output.bytes.size());
  }
}

void PtyServer::DropScheduled(const std::string& why) {
  for (const auto& [due, output] : schedule_) {
    device_.Trace().Note((output.remark.empty() ? "scheduled reply" : output.remark) +
                         " not sent: " + why + ": " + HexBytes(output.bytes));
  }
  schedule_.clear();
}

bool PtyServer::WriteAll(const uint8_t* data, size_t size) {
  // When the host has let its input fill up, it gets a moment; then the reply is given up.
  if (corvane::WriteAll(master_, data, size, 100) == size) return true;
  device_.Trace().Note("reply dropped: the line does not take it");
  return false;
}

bool PtyServer::Pause(uint64_t us, bool serveSchedule) {
  // A sleep ends late by the system's wake-up time (tens of microseconds, more on a virtual
  // machine), which a reply delay meant to stand in for a device's answer time must not add:
  // the emulator sleeps until shortly before the moment and watches the clock for the rest.
  const auto watchedEnd = std::chrono::microseconds(precisePauses_ ? 200 : 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(us);
  for (;;) {
    if (serveSchedule) SendDue();
    const auto now = std::chrono::steady_clock::now();
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now);
    if (left.count() <= 0) return true;
    auto sleep = left - watchedEnd;
    if (serveSchedule && !schedule_.empty()) {
      const uint64_t due = schedule_.begin()->first;
      const uint64_t nowUs = NowUs();
      sleep = std::min<std::chrono::nanoseconds>(
          sleep, std::chrono::microseconds(due > nowUs ? due - nowUs : 0));
    }
    const int64_t ns = std::max<int64_t>(sleep.count(), 0);
    const timespec timeout{static_cast<time_t>(ns / 1000000000),
                           static_cast<long>(ns % 1000000000)};
    pollfd pfd{stopRead_, POLLIN, 0};
    const int r = ppoll(&pfd, 1, &timeout, nullptr);
    if (r > 0) {
      stopped_ = true;
      return false;
    }
  }
}

SimThread::SimThread(SimConfig config) : device_(std::move(config)), server_(device_) {
  thread_ = std::thread([this] { end_ = server_.Serve(); });
}

SimThread::~SimThread() {
  Stop();
}

PtyServer::End SimThread::Stop() {
  if (!joined_) {
    server_.Stop();
    thread_.join();
    joined_ = true;
  }
  return end_;
}

}  // namespace corvane::sim

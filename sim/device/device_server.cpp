// The emulator's serving loop: poll-driven, each chunk that arrives is read in one call and each
// reply is written in one call, so the emulator adds next to nothing to a request's round trip.
#include "device/device_server.h"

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

#include "device/pty_port.h"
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

DeviceServer::DeviceServer(SimDevice& device, std::unique_ptr<DevicePort> port)
    : device_(device), port_(port ? std::move(port) : std::make_unique<PtyPort>()) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
    port_->Close();
    throw std::runtime_error("cannot create a pipe");
  }
  stopRead_ = pipeFds[0];
  stopWrite_ = pipeFds[1];
}

DeviceServer::~DeviceServer() {
  port_->Close();
  CloseFd(stopRead_);
  CloseFd(stopWrite_);
}

void DeviceServer::Stop() {
  const char byte = 1;
  // Async-signal-safe; a full pipe already holds a stop.
  [[maybe_unused]] ssize_t n = ::write(stopWrite_, &byte, 1);
}

DeviceServer::End DeviceServer::Serve(int inputFd) {
  const End end = ServeUntilEnd(inputFd);
  DropScheduled("the emulator stopped first");
  return end;
}

DeviceServer::End DeviceServer::ServeUntilEnd(int inputFd) {
  std::array<uint8_t, 4096> buffer;
  for (;;) {
    if (stopped_) return End::Stopped;
    if (port_->Fd() < 0) return End::HungUp;
    SendDue();
    pollfd fds[4] = {{port_->Fd(), POLLIN, 0},
                     {stopRead_, POLLIN, 0},
                     {port_->AttentionFd(), POLLIN, 0},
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
    if (fds[2].revents) port_->Attend();
    if (count == 4 && fds[3].revents) {
      const ssize_t n = ::read(inputFd, buffer.data(), buffer.size());
      if (n == 0) return End::InputClosed;
      // A terminal that does not let a background emulator read is simply no longer watched.
      if (n < 0 && errno != EINTR && errno != EAGAIN) inputFd = -1;
    }
    if (fds[0].revents & POLLIN) {
      const ssize_t n = ::read(port_->Fd(), buffer.data(), buffer.size());
      if (n == 0) {
        // The line dropped under the device (a gadget unplugged by someone else).
        port_->Dropped();
        Pause(10000, true);
      } else if (n > 0) {
        for (SimOutput& output :
             device_.Receive(std::span(buffer.data(), static_cast<size_t>(n)), NowUs())) {
          const bool restart = output.restart;
          if (output.deferMs) {
            Schedule(std::move(output));
          } else {
            if (restart && replugAfterMs_ && !output.bytes.empty()) port_->BeforeLastReply();
            Send(output);
          }
          if (stopped_ || port_->Fd() < 0) break;
          if (restart && replugAfterMs_) {
            // What else came with the reset is lost with the restart.
            if (!Replug()) return End::Stopped;
            break;
          }
        }
      }
    } else if (fds[0].revents & (POLLHUP | POLLERR)) {
      port_->Dropped();
      // Do not spin on a line that stays down.
      Pause(10000, true);
    }
  }
}

void DeviceServer::ReplugAfterReset(uint32_t afterMs, std::function<void()> gone,
                                    std::function<void(const std::string&)> back) {
  replugAfterMs_ = afterMs;
  gone_ = std::move(gone);
  back_ = std::move(back);
}

bool DeviceServer::Replug() {
  DropScheduled("the device left the line to restart");
  // A device sends the reply to cmdReset before it restarts, so the host gets it.
  if (!port_->AwaitLastReplyTaken(stopRead_)) {
    stopped_ = true;
    return false;
  }
  device_.Trace().Note("the device leaves the line to restart");
  port_->Close();
  if (gone_) gone_();
  if (!Pause(uint64_t{*replugAfterMs_} * 1000, false)) return false;
  port_->Open();
  device_.Trace().Note("the device is back on " + port_->Path());
  if (back_) back_(port_->Path());
  return true;
}

void DeviceServer::Send(const SimOutput& output) {
  if (output.delayUs > 0 && !Pause(output.delayUs, true)) return;
  // What came due before this output goes out before it, as it would from a device.
  SendDue();
  if (output.hangup) {
    DropScheduled("the line was hung up");
    port_->Close();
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

void DeviceServer::Schedule(SimOutput output) {
  const uint64_t due = NowUs() + output.delayUs + uint64_t{output.deferMs.value_or(0)} * 1000;
  schedule_.emplace(due, std::move(output));
}

void DeviceServer::SendDue() {
  while (!schedule_.empty() && schedule_.begin()->first <= NowUs() && port_->Fd() >= 0) {
    const SimOutput output = std::move(schedule_.begin()->second);
    schedule_.erase(schedule_.begin());
    device_.Trace().Sent(output.bytes, output.remark);
    WriteAll(output.bytes.data(), output.bytes.size());
  }
}

void DeviceServer::DropScheduled(const std::string& why) {
  for (const auto& [due, output] : schedule_) {
    device_.Trace().Note((output.remark.empty() ? "scheduled reply" : output.remark) +
                         " not sent: " + why + ": " + HexBytes(output.bytes));
  }
  schedule_.clear();
}

bool DeviceServer::WriteAll(const uint8_t* data, size_t size) {
  // When the host has let its input fill up, it gets a moment; then the reply is given up.
  if (corvane::WriteAll(port_->Fd(), data, size, 100) == size) return true;
  device_.Trace().Note("reply dropped: the line does not take it");
  return false;
}

bool DeviceServer::Pause(uint64_t us, bool serveSchedule) {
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

DeviceServer::End SimThread::Stop() {
  if (!joined_) {
    server_.Stop();
    thread_.join();
    joined_ = true;
  }
  return end_;
}

}  // namespace corvane::sim

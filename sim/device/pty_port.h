#pragma once

#include "device/device_port.h"

namespace corvane::sim {

// A pseudo-terminal. The port keeps a descriptor of the terminal's own side open, so a host may
// close it and open it again while the device keeps serving, as a real device stays on the
// line. When a host closes it, its exclusive use (TIOCEXCL) ends, as it does when a real serial
// device is closed; on a pseudo-terminal the flag would otherwise outlive the close and refuse
// every later open to anyone but root. Each Open() makes a new terminal.
class PtyPort final : public DevicePort {
 public:
  // Opens the first terminal; throws std::runtime_error when the system has none to give.
  PtyPort();
  ~PtyPort() override;
  PtyPort(const PtyPort&) = delete;
  PtyPort& operator=(const PtyPort&) = delete;

  int Fd() const override { return master_; }
  const std::string& Path() const override { return path_; }
  void Open() override;
  void Close() override;
  int AttentionFd() const override { return closeWatch_; }
  void Attend() override;
  void BeforeLastReply() override;
  bool AwaitLastReplyTaken(int stopFd) override;

 private:
  int master_ = -1;
  int keptSlave_ = -1;
  int closeWatch_ = -1;
  int readWatch_ = -1;  // the host's reads, while the reply to cmdReset waits to be read
  std::string path_;
};

}  // namespace corvane::sim

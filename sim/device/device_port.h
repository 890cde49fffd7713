#pragma once

#include <string>

namespace corvane::sim {

// The device's end of the line a host talks to: a pseudo-terminal, or the serial function of
// a USB gadget that a host reaches through its own USB stack. The server reads requests from
// Fd() and writes replies to it; leaving the line and coming back is the port's own business.
class DevicePort {
 public:
  virtual ~DevicePort() = default;

  // The descriptor the device reads and writes, non-blocking; -1 while it is off the line.
  virtual int Fd() const = 0;
  // What a host opens (a pseudo-terminal), or the device side's node (a gadget).
  virtual const std::string& Path() const = 0;

  // Comes on the line; throws std::runtime_error with what is missing.
  virtual void Open() = 0;
  // Leaves it: a host that holds the port open sees it hang up.
  virtual void Close() = 0;
  // After a host closed the port or a gadget's line dropped the device side may need
  // attention: a descriptor readable when it does (-1: never), and what to do then.
  virtual int AttentionFd() const { return -1; }
  virtual void Attend() {}
  // The line dropped under the device without its leaving (end of file, a hang-up): a port
  // that can come back on its own gets ready to serve again.
  virtual void Dropped() {}
  // The reply to cmdReset is about to go out, and then waited for until the host has it:
  // false when `stopFd` became readable meanwhile.
  virtual void BeforeLastReply() {}
  virtual bool AwaitLastReplyTaken(int stopFd) = 0;
};

}  // namespace corvane::sim

#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "device/device_port.h"
#include "device/sim_device.h"

namespace corvane::sim {

// Serves a SimDevice on a port: a pseudo-terminal unless another is given. Outputs that come
// late (SimOutput::deferMs) wait in a schedule while the server goes on serving; they go out
// when due, before anything sent after that moment, and are dropped when the line is hung up
// or the device leaves it first.
class DeviceServer {
 public:
  enum class End { Stopped, HungUp, InputClosed };

  // Without a port: a new pseudo-terminal. Throws std::runtime_error when the system has none
  // to give.
  explicit DeviceServer(SimDevice& device, std::unique_ptr<DevicePort> port = nullptr);
  ~DeviceServer();
  DeviceServer(const DeviceServer&) = delete;
  DeviceServer& operator=(const DeviceServer&) = delete;

  // What a host opens (a pseudo-terminal) or the device side's node (a gadget).
  const std::string& Path() const { return port_->Path(); }

  // After each cmdReset the device leaves the line, as a USB device does when it restarts:
  // the port is closed (a host that holds it open sees it hang up) and `gone` is called;
  // `afterMs` later the port is opened again (a pseudo-terminal: a new one) and `back` is
  // called with its path.
  void ReplugAfterReset(uint32_t afterMs, std::function<void()> gone,
                        std::function<void(const std::string& path)> back);

  // Whether a reply delay ends on time to the microsecond: the end of each pause is watched on
  // the clock, which keeps a processor busy for a moment per reply. A line of many devices
  // sleeps instead (its pauses end the system's wake-up time late): two dozen devices watching
  // the clock would take the machine's processors from the program under test. Before Serve().
  void SetPrecisePauses(bool precise) { precisePauses_ = precise; }

  // Serves requests until Stop(), a hangup fault, or, when `inputFd` is given, the end of
  // that input (its data are read and discarded).
  End Serve(int inputFd = -1);

  // Ends Serve() from any thread; async-signal-safe.
  void Stop();
  // The descriptor whose writing ends Serve(), for a signal handler.
  int StopFd() const { return stopWrite_; }

 private:
  End ServeUntilEnd(int inputFd);
  void Send(const SimOutput& output);
  // Puts an output with deferMs into the schedule, due that long after its normal time.
  void Schedule(SimOutput output);
  // Sends every scheduled output that is due.
  void SendDue();
  // Drops every scheduled output, each with a note that says `why`.
  void DropScheduled(const std::string& why);
  bool WriteAll(const uint8_t* data, size_t size);
  // Waits `us` microseconds; false when a stop came meanwhile. With `serveSchedule` the
  // scheduled outputs that come due meanwhile go out at their time.
  bool Pause(uint64_t us, bool serveSchedule);
  // Leaves the line and comes back; false when a stop came meanwhile.
  bool Replug();

  SimDevice& device_;
  std::unique_ptr<DevicePort> port_;
  int stopRead_ = -1;
  int stopWrite_ = -1;
  bool stopped_ = false;
  bool precisePauses_ = true;
  std::optional<uint32_t> replugAfterMs_;
  std::function<void()> gone_;
  std::function<void(const std::string&)> back_;
  // Due time (microseconds on the steady clock) -> output; outputs due at the same moment go
  // out in the order they were scheduled.
  std::multimap<uint64_t, SimOutput> schedule_;
};

// A SimDevice on a pseudo-terminal served by a background thread, for tests in-process.
class SimThread {
 public:
  explicit SimThread(SimConfig config);
  ~SimThread();

  const std::string& Path() const { return server_.Path(); }
  // Safe to look into once Stop() has returned.
  SimDevice& Device() { return device_; }
  DeviceServer::End Stop();

 private:
  SimDevice device_;
  DeviceServer server_;
  std::thread thread_;
  std::atomic<DeviceServer::End> end_{DeviceServer::End::Stopped};
  bool joined_ = false;
};

}  // namespace corvane::sim

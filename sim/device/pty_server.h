#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "device/sim_device.h"

namespace corvane::sim {

// Puts a SimDevice on a pseudo-terminal. A host opens Path() as its serial port. The server
// keeps a descriptor of the terminal's own side open, so a host may close the port and open
// it again while the device keeps serving, as a real device stays on the line. When a host
// closes the port, its exclusive use (TIOCEXCL) ends, as it does when a real serial device is
// closed; on a pseudo-terminal the flag would otherwise outlive the close and refuse every
// later open to anyone but root. Outputs that come late (SimOutput::deferMs) wait in a
// schedule while the server goes on serving; they go out when due, before anything sent after
// that moment, and are dropped when the line is hung up or the device leaves it first.
class PtyServer {
 public:
  enum class End { Stopped, HungUp, InputClosed };

  // Opens the pseudo-terminal; throws std::runtime_error when the system has none to give.
  explicit PtyServer(SimDevice& device);
  ~PtyServer();
  PtyServer(const PtyServer&) = delete;
  PtyServer& operator=(const PtyServer&) = delete;

  const std::string& Path() const { return path_; }

  // After each cmdReset the device leaves the line, as a USB device does when it restarts:
  // the terminal is closed (a host that holds it open sees it hang up) and `gone` is called;
  // `afterMs` later a new terminal is opened and `back` is called with its path.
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
  void HangUp();
  void ReleaseExclusiveUse();
  // Opens a new pseudo-terminal and the descriptors that go with it; throws as the
  // constructor does.
  void OpenTerminal();
  // Leaves the line and comes back on a new terminal; false when a stop came meanwhile.
  bool Replug();
  // Starts watching the host's reads and closes of the terminal, before the reply to cmdReset
  // goes out.
  void WatchHostReads();
  // Waits until the host has read the reply to cmdReset; false when a stop came meanwhile.
  bool AwaitResetReplyRead();

  SimDevice& device_;
  int master_ = -1;
  int keptSlave_ = -1;
  int closeWatch_ = -1;
  int readWatch_ = -1;  // the host's reads, while the reply to cmdReset waits to be read
  int stopRead_ = -1;
  int stopWrite_ = -1;
  std::string path_;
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
  PtyServer::End Stop();

 private:
  SimDevice device_;
  PtyServer server_;
  std::thread thread_;
  std::atomic<PtyServer::End> end_{PtyServer::End::Stopped};
  bool joined_ = false;
};

}  // namespace corvane::sim

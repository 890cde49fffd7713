#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_host.h"
#include "boot/step_context.h"
#include "link/tsl_rs.h"
#include "measure.h"
#include "platform/port_table.h"
#include "platform/serial_port.h"
#include "settings/settings_state.h"
#include "support/no_devices.h"

namespace corvane::bench {

// The port number the emulator's pseudo-terminal is given: COM1, the first the link finds.
inline constexpr int kSimPortNumber = 1;

// The link object and everything around it, as the desktop program sets them up, with the
// emulator's terminal as COM1 and automatic search off.
class ProcedureRig {
 public:
  ProcedureRig(const std::string& simPath, std::filesystem::path workFolder);

  TSL_RS& Link() { return *link_; }
  BenchHost& Host() { return host_; }
  StepContext& Context() { return *context_; }
  SettingsState& Settings() { return settings_; }

 private:
  BenchHost host_;
  PortTable table_;
  std::unique_ptr<PortSystem> ports_;
  // Automatic search stays off in the benchmark, so the device list is never asked.
  testing::NoDevices devices_;
  SettingsState settings_;
  std::unique_ptr<TSL_RS> link_;
  std::unique_ptr<StepContext> context_;
};

// One run of a step procedure: how it ended and what it cost.
struct ProcedureRun {
  bool completed = false;
  std::string problem;     // what the procedure showed or threw when it did not complete
  uint64_t exchanges = 0;  // request frames written, retries included
  int64_t wallNs = 0;
  int64_t cpuNs = 0;
  Samples exchangeNs;  // each exchange from its request written to its reply taken
  std::vector<std::vector<uint8_t>> requests;  // every request frame, in order
};

ProcedureRun RunUpdate(ProcedureRig& rig);
// The backup file it writes is deleted again, so that every run writes the same name.
ProcedureRun RunBackup(ProcedureRig& rig);

// Sends `requests` again with nothing but write, poll and read on the emulator's terminal at
// `path`: what the same exchanges cost the line itself.
ProcedureRun ReplayOnTheLine(const std::string& path,
                             const std::vector<std::vector<uint8_t>>& requests);

}  // namespace corvane::bench

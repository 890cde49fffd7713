#pragma once

// What each device's run came to with --all, and how the runs add up.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "boot/bootloader_commands.h"

namespace corvane::cli {

struct DeviceRun {
  std::string port;                      // "COM3"
  std::string path;                      // the port's device path
  std::string location;                  // where it is plugged in; empty when unknown
  std::optional<DeviceIdentity> device;  // as it last answered; empty if it never did
  int status = 1;                        // the exit status its run alone would have given
  std::string message;                   // the last message shown for it
  uint64_t durationMs = 0;
  std::filesystem::path backupFile;  // the backup its run wrote, if any
  std::filesystem::path logFile;     // its log; empty when that could not be written
};

// The exit status of the whole run: 0 when every device succeeded; otherwise 1 when any
// failed, else 3 when any was cancelled, else 2 (a device could not even be started).
int CombinedStatus(std::span<const DeviceRun> runs);

// How a run ended, for the --json events: "completed", "failed", "cancelled" or
// "not_started" (the exit status 2).
std::string_view RunOutcomeName(int status);

// The table on stdout: port, location, device type and version, result, duration and backup
// file, a row per device under a heading, the columns lined up.
std::string SummaryTable(std::span<const DeviceRun> runs);

// "Итого: успешно 3 из 4."
std::string SummaryLine(std::span<const DeviceRun> runs);

}  // namespace corvane::cli

#pragma once

#include <chrono>
#include <filesystem>
#include <functional>

namespace corvane {

class Clock;
class DeviceList;
class Host;
class TSL_RS;
struct SettingsState;

// Local date and time as the backup file name uses it.
struct LocalMoment {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
};

// What the three steps share: the one link object, the person at the screen, the clock, the
// device search, and the main window's fields that the procedures use.
struct StepContext {
  TSL_RS& link;
  Host& host;
  Clock& clock;
  DeviceList& devices;
  bool autoSearch = true;
  SettingsState& settings;
  // Where backups are written: the program's folder (the current directory set at start).
  std::filesystem::path backupFolder;
  std::function<LocalMoment()> now;  // the local date and time
};

// How a step ended. Failures that the step shows itself (ShowError) are Failed; errors it
// does not catch leave it as exceptions after its clean-up.
enum class StepOutcome { Completed, Cancelled, Failed };

}  // namespace corvane

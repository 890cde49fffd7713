#pragma once

// The fault soak: backup, flash and restore steps of corvane-cli against corvane-sim with a
// device fault chosen at random, each outcome judged against the device's memory and the
// files.
#include <cstdint>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace corvane::bench {

enum class SoakOperation { Backup, Flash, Restore };

// How one step ended, judged from the outside.
enum class SoakVerdict {
  Success,       // exit 0 and the device or file holds exactly what it should
  CleanFailure,  // exit 1 with one of the product's texts; nothing half-done
  Hang,          // still running when the time was up
  Crash,         // ended by a signal
  WrongStatus,   // an exit status or a message the step does not give for this
  DataLost,      // a file or the device's memory holds what it should not
};
inline constexpr int kSoakVerdicts = 6;
const char* VerdictName(SoakVerdict verdict);
const char* OperationName(SoakOperation operation);

// One step as it is run: the operation and the emulator's --fault options for it.
struct SoakStep {
  SoakOperation operation = SoakOperation::Backup;
  std::vector<std::string> faults;
};

struct SoakResult {
  SoakVerdict verdict = SoakVerdict::Success;
  std::string detail;  // for anything but success: what was seen
  int64_t ms = 0;
};

// The programs, and the reference results a fault-free run gives, made once.
class Soak {
 public:
  Soak(std::string cliPath, std::string simPath, std::filesystem::path work, int timeoutMs);

  // Runs the three operations without faults: they must succeed, and what they leave is what
  // every later step is judged against. Throws std::runtime_error when they do not.
  void Prepare();

  // The fault kinds the random mix draws from; every one unless limited.
  static const std::vector<std::string>& Kinds();
  // Draws faults of these kinds only (none: every kind).
  void LimitKinds(std::set<std::string> kinds);

  SoakStep RandomStep(std::mt19937_64& random) const;
  SoakResult Run(const SoakStep& step);

 private:
  struct Device {
    std::vector<uint8_t> settings;
    std::vector<uint8_t> flash;
  };
  struct CliRun {
    int status = -1;
    std::string err;
  };
  // Starts the emulator on `settings` with `faults`, runs the command-line program with
  // `args` on it, then stops the emulator and reads back its memory.
  CliRun RunOnDevice(const std::vector<uint8_t>& settings, const std::vector<std::string>& faults,
                     const std::vector<std::string>& args, Device& after);
  SoakResult Judge(const SoakStep& step, const CliRun& run, const Device& after);
  // What is wrong with the data the step left (empty: nothing), for a step that ended
  // `done` (exit 0) or failed cleanly.
  std::string JudgeData(SoakOperation operation, bool done, const Device& after) const;
  std::string JudgeSettingsAfterFlash(bool done, const std::vector<uint8_t>& settings) const;
  static std::string FirstLine(const std::string& text);

  std::string cli_;
  std::string sim_;
  std::filesystem::path work_;
  int timeoutMs_;
  std::vector<uint8_t> settingsA_;  // the device the backups are made of
  std::vector<uint8_t> settingsB_;  // the device restores go to: other data, the same table
  std::vector<uint8_t> backupOfA_;
  std::vector<uint8_t> restoredB_;
  std::vector<uint8_t> image_;
  std::set<std::string> kinds_;
};

}  // namespace corvane::bench

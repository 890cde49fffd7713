// The irregularity benchmark: what one late or doubled answer costs a whole step. Runs
// `corvane-cli backup`, `restore --verify` and `cycle` against corvane-sim, each without a fault
// and with one (a block read 500 ms late, a block read answered twice, ten block reads late,
// every piece of the restore acknowledged twice), alternating run by run so that whatever else
// the machine does hits all of them alike. Each run gets an emulator of its own; the figure
// is the wall time of corvane-cli, as a technician waits for it.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "bench_program.h"
#include "firmware_file.h"
#include "support/sim_process.h"

namespace corvane::bench {
namespace {

namespace fs = std::filesystem;

// The emulator's default device, and a firmware image of one page for it.
constexpr uint8_t kDeviceType = 1;
constexpr uint16_t kDeviceVersion = 0x0100;
// 16384 bytes and room for the 7-byte trailer that WriteFirmwareFile lays over the end of the
// file.
constexpr size_t kImageBytes = 16384 + 7;
// Seconds that a fault may add to the median of the clean runs, not a limit on the step's whole
// time.
constexpr double kOneFaultTargetS = 3;
constexpr double kTenFaultsTargetS = 20;

// ParseOptions fills this before Measure reads it; an empty `json` means that no file is written.
struct Options {
  std::string sim;
  std::string cli;
  std::string json;
  int rounds = 3;
};

void Usage(std::ostream& out) {
  out << "usage: corvane_irregularity_bench [--rounds N] [--quick] [--json FILE]\n"
         "         [--sim PATH] [--cli PATH]\n"
         "Runs backup, restore --verify and cycle against corvane-sim without a fault and with\n"
         "one late or doubled answer (and ten late ones), N times each, and reports the wall\n"
         "times and what the fault added.\n"
         "  --rounds N    runs of each step and fault (3; 1 with --quick)\n"
         "  --quick       a short run to see that everything works\n"
         "  --json FILE   where the figures go (none without it)\n"
         "  --sim PATH, --cli PATH   the programs (default: those built beside the benchmark)\n";
}

// Sets the default programs first, then lets the arguments override them from left to right:
// "--quick --rounds 5" runs five rounds, "--rounds 5 --quick" only one. An option that lacks its
// value falls through to the last branch and is refused like an unknown one.
bool ParseOptions(int argc, char** argv, Options& options) {
  options.sim = CORVANE_SIM_PATH;
  options.cli = CORVANE_CLI_PATH;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--quick") {
      options.rounds = 1;
    } else if (arg == "--rounds" && hasValue) {
      // atoi gives 0 for text that is not a number; raising it to 1 makes sure that Median gets at
      // least one value.
      options.rounds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--json" && hasValue) {
      options.json = argv[++i];
    } else if (arg == "--sim" && hasValue) {
      options.sim = argv[++i];
    } else if (arg == "--cli" && hasValue) {
      options.cli = argv[++i];
    } else {
      return false;
    }
  }
  return true;
}

// One way to disturb a step: `simOptions` are added to the emulator's command line, and
// `tenOfThem` picks the larger of the two targets. The name goes unescaped into the table and the
// JSON, so it must hold no quote, backslash or vertical bar.
struct Fault {
  const char* name;
  std::vector<std::string> simOptions;
  bool tenOfThem = false;
};

// Ten --fault options, each acting once, on block reads spread over the step.
std::vector<std::string> TenLate(int first, int step) {
  std::vector<std::string> options;
  for (int i = 0; i < 10; ++i) {
    options.push_back("--fault");
    // `skip` counts the block reads let through before the late one: TenLate(5, 12) gives 5, 17,
    // 29 and so on up to 113, all within a backup's 127 reads. A larger step is needed to spread
    // the faults over a longer procedure.
    options.push_back("late:cmd=5:skip=" + std::to_string(first + i * step) + ":ms=500");
  }
  return options;
}

// A corvane-cli command and the faults to try on it. The first fault must be the one without
// options, because the report takes its median as the baseline for the others.
struct Step {
  const char* name;
  std::vector<std::string> command;  // after --port PATH --quiet
  std::vector<Fault> faults;
};

// Sorts its own copy, so the caller's order stays. An even count gives the upper of the two middle
// values: 1, 2, 3, 4 gives 3. The list must not be empty.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Makes one clean backup for the restores to use, then runs each step with each of its faults once
// per round and reports the medians. Any failed command throws, which skips the report and makes
// RunBenchmarkProgram return 1.
int Measure(const Options& options, const fs::path& work) {
  const fs::path port = work / "ttyCV0";
  const fs::path firmware = work / "new.rom";
  const fs::path backups = work / "backups";
  fs::create_directories(backups);
  WriteFirmwareFile(firmware, kImageBytes, kDeviceType, kDeviceVersion);
  // Every emulator here starts with these options. The link path is the one runCli passes as
  // --port, which is how the two programs meet.
  const std::vector<std::string> simBase{"--link", port.string(), "--replug-after-reset", "300",
                                         "--new-firmware-resets-settings"};
  // The port options come before the step's own words, so the commands in the table need not know
  // the path.
  auto runCli = [&](const std::vector<std::string>& command) {
    std::vector<std::string> args{"--port", port.string(), "--quiet"};
    args.insert(args.end(), command.begin(), command.end());
    return testing::RunProcess(options.cli, args, 600000);
  };

  // The backup every restore writes back.
  {
    // The inner scope ends this emulator's life before the measured runs start theirs on the same
    // link path.
    testing::SimProcess sim(options.sim, simBase);
    const testing::ProcessResult r = runCli({"backup", "--dir", backups.string()});
    if (r.status != 0) throw std::runtime_error("the first backup failed: " + r.err);
  }
  // The folder was created empty for this run, so the entry found is the backup just made. It is
  // moved out because the folder is emptied after every measured run, and the restores still need
  // the file.
  fs::path backup;
  for (const auto& entry : fs::directory_iterator(backups)) backup = entry.path();
  const fs::path kept = work / "settings.nast";
  fs::rename(backup, kept);

  // cmdReadBlock requests: a backup's 127; a verified restore's 127 before its writes and 127
  // after; a cycle's backup, the update's header, then the restore's.
  const std::vector<Step> steps = {
      {"backup",
       {"backup", "--dir", backups.string()},
       {{"none", {}},
        {"one block 500 ms late", {"--fault", "late:cmd=5:skip=63:ms=500"}},
        {"one block answered twice", {"--fault", "duplicate:cmd=5:skip=63:ms=50"}},
        {"ten blocks 500 ms late", TenLate(5, 12), true}}},
      {"restore --verify",
       {"restore", "--verify", "--yes", kept.string()},
       {{"none", {}},
        {"one block before the writes 500 ms late", {"--fault", "late:cmd=5:skip=63:ms=500"}},
        {"one block before the writes answered twice",
         {"--fault", "duplicate:cmd=5:skip=63:ms=50"}},
        {"every piece acknowledged twice", {"--fault", "duplicate:cmd=4:count=0:ms=1"}},
        {"ten blocks 500 ms late", TenLate(5, 25), true}}},
      {"cycle",
       {"cycle", firmware.string(), "--dir", backups.string()},
       {{"none", {}},
        {"one block before the restore's writes 300 ms late",
         {"--fault", "late:cmd=5:skip=190:ms=300"}},
        {"one block of the backup 500 ms late", {"--fault", "late:cmd=5:skip=63:ms=500"}},
        {"one block answered twice", {"--fault", "duplicate:cmd=5:skip=190:ms=50"}},
        {"ten blocks 500 ms late", TenLate(5, 35), true}}},
  };

  // Read before the measured runs, so that their own load does not count in the figure.
  const double loadBefore = LoadAverage();
  std::vector<std::vector<std::vector<double>>> seconds(steps.size());
  // seconds[s][f] collects one time per round, with the same indices as steps[s].faults[f].
  for (size_t s = 0; s < steps.size(); ++s) seconds[s].resize(steps[s].faults.size());
  // The rounds are the outer loop, so the repeats of one case lie far apart in time. With 14
  // cases, three rounds make 42 runs.
  for (int round = 0; round < options.rounds; ++round) {
    for (size_t s = 0; s < steps.size(); ++s) {
      for (size_t f = 0; f < steps[s].faults.size(); ++f) {
        // A fresh copy of the base options each time, so that no fault carries over into the next
        // run.
        std::vector<std::string> simOptions = simBase;
        const Fault& fault = steps[s].faults[f];
        simOptions.insert(simOptions.end(), fault.simOptions.begin(), fault.simOptions.end());
        // Constructed before the clock is read, which keeps the construction of the emulator
        // object out of the figure.
        testing::SimProcess sim(options.sim, simOptions);
        const auto start = std::chrono::steady_clock::now();
        const testing::ProcessResult r = runCli(steps[s].command);
        const double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The time of a failed run says nothing about the cost of a fault, so the benchmark stops
        // here instead of recording it.
        if (r.status != 0) {
          throw std::runtime_error(std::string(steps[s].name) + " with " + fault.name +
                                   " ended with status " + std::to_string(r.status) + ": " + r.err);
        }
        seconds[s][f].push_back(took);
        // Removes what backup and cycle left behind, so that each run starts with an empty folder.
        for (const auto& entry : fs::directory_iterator(backups)) fs::remove(entry.path());
        std::cerr << "  round " << round + 1 << "/" << options.rounds << ": " << steps[s].name
                  << ", " << fault.name << ": " << took << " s\n";
      }
    }
  }

  char head[200];
  std::snprintf(head, sizeof head,
                "The cost of an irregularity: %d run(s) of each, wall time of corvane-cli; load "
                "average %.1f at the start\n\n",
                options.rounds, loadBefore);
  std::cout << head << "| step | fault | median s | added s | target s |\n"
            << "|---|---|---:|---:|---:|\n";
  // Without a file name the stream stays closed and the output below goes nowhere, which is why
  // its state is checked only when a name was given.
  std::ofstream json;
  if (!options.json.empty()) json.open(options.json);
  json << "{\"rounds\": " << options.rounds << ", \"load_average\": " << loadBefore
       << ", \"runs\": [";
  bool held = true;
  const char* separator = "";
  for (size_t s = 0; s < steps.size(); ++s) {
    const double clean = Median(seconds[s][0]);
    for (size_t f = 0; f < steps[s].faults.size(); ++f) {
      const Fault& fault = steps[s].faults[f];
      const double median = Median(seconds[s][f]);
      // A clean median of 4.0 s and a faulty one of 6.5 s give 2.5 s added, within the 3 s for one
      // fault. Noise can make the difference negative, which also counts as held.
      const double added = median - clean;
      const double target = fault.tenOfThem ? kTenFaultsTargetS : kOneFaultTargetS;
      if (f > 0 && added > target) held = false;
      char row[240];
      // The clean row leaves the last two columns empty, since it is the baseline itself.
      if (f == 0) {
        std::snprintf(row, sizeof row, "| %s | %s | %.2f | | |\n", steps[s].name, fault.name,
                      median);
      } else {
        std::snprintf(row, sizeof row, "| %s | %s | %.2f | %.2f | %.0f |\n", steps[s].name,
                      fault.name, median, added, target);
      }
      std::cout << row;
      json << separator << "{\"step\": \"" << steps[s].name << "\", \"fault\": \"" << fault.name
           << "\", \"median_s\": " << median << ", \"added_s\": " << added << "}";
      // Empty before the first entry and a comma from then on, so the JSON array gets no stray
      // comma at either end.
      separator = ", ";
    }
  }
  json << "]}\n";
  if (!options.json.empty() && !json) throw std::runtime_error("cannot write " + options.json);
  std::cout << "\nTargets (one fault at most " << kOneFaultTargetS << " s, ten at most "
            << kTenFaultsTargetS << " s): " << (held ? "hold" : "missed") << "\n";
  // A missed target shows only in the printed verdict; the status reports whether the measurement
  // itself went through.
  return 0;
}

}  // namespace
}  // namespace corvane::bench

int main(int argc, char** argv) {
  using namespace corvane::bench;
  // Both lambdas hold this by reference: the first fills it, the second reads it, and it outlives
  // the call.
  Options options;
  return RunBenchmarkProgram(
      argc, argv, "corvane-irregularity", Usage,
      [&options](int count, char** args) { return ParseOptions(count, args, options); },
      [&options](const std::filesystem::path& work) { return Measure(options, work); });
}

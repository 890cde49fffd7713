// The production line benchmark: `corvane-cli cycle --all` on 1, 4, 8, 16 and 24 emulated
// devices behind one hub, then on 1 and 24 with every processor kept busy by other processes.
// A station that serves its devices at once takes hardly longer for 24 than for one; the ratio
// of the two wall times says how near it comes, and devices per hour what that means for one
// station. The emulator's processor time beside each run shows it is not what holds the line
// up. Every device must end with its own settings back, or the run fails whatever its time.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_program.h"
#include "firmware_file.h"
#include "line_run.h"

namespace corvane::bench {
namespace {

namespace fs = std::filesystem;

// The emulator's default device, and an image half the size of the exchange benchmark's.
constexpr uint8_t kDeviceType = 1;
constexpr uint16_t kDeviceVersion = 0x0100;
constexpr size_t kImageBytes = 256 * 1024;
// Highest wall time of the largest line over one device's that still counts as "holds": with 24
// devices, 1.3 times the single run. The verdict is only reported; missing it does not change the
// exit status.
constexpr double kTargetRatio = 1.3;
constexpr double kLoadedTargetRatio = 1.5;

struct Options {
  std::string sim;
  std::string cli;
  std::string json;
  // Both lists must run from the smallest line to the largest: Reduce divides the last run's time
  // by the first's, and has a ratio only when the first is a single device.
  std::vector<unsigned> lines{1, 4, 8, 16, 24};
  std::vector<unsigned> loadedLines{1, 24};
};

void Usage(std::ostream& out) {
  // The sizes, delays and line lengths are spelled out in this text, so a change to kImageBytes,
  // Options or LineSetup's defaults has to be repeated here.
  out << "usage: corvane_line_bench [--quick] [--json FILE] [--sim PATH] [--cli PATH]\n"
         "Runs `corvane-cli cycle --all` with a 256 KB image on lines of 1, 4, 8, 16 and 24\n"
         "devices (corvane-sim --line N, replies 1 ms late, 300 ms away at the reset), then on\n"
         "1 and 24 while a spinning process per processor keeps the machine busy, and reports\n"
         "each wall time, the emulator's processor time, the ratio of the largest line's time\n"
         "to one device's, and devices per hour for one station. A device whose cycle stopped\n"
         "is reported (FAILED, no figures); the exit status is 1 only when a device does not\n"
         "hold its own settings afterwards, or the emulator could not save them.\n"
         "  --quick       lines of 1 and 2 devices, and 2 on a busy machine, to see that\n"
         "                everything works\n"
         "  --json FILE   where the figures go (none without it)\n"
         "  --sim PATH, --cli PATH   the programs (default: those built beside the benchmark)\n";
}

// Sets the built-in program paths first so that --sim and --cli can replace them. An unknown
// argument gives false, and so does --json, --sim or --cli as the last argument: hasValue is then
// false and the chain falls through to the final else.
bool ParseOptions(int argc, char** argv, Options& options) {
  options.sim = CORVANE_SIM_PATH;
  options.cli = CORVANE_CLI_PATH;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--quick") {
      options.lines = {1, 2};
      // With no single device among the loaded runs, Reduce leaves their ratio at 0 and
      // FiguresLine prints nothing for the busy machine.
      options.loadedLines = {2};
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

// A 0 in either field means there was nothing to compute it from, not a measured value.
struct Figures {
  double ratio = 0;           // the largest line's wall time over one device's
  double devicesPerHour = 0;  // the largest line's devices, one after another line
};

// `runs`: one machine state's, from one device up.
Figures Reduce(const std::vector<LineRun>& runs) {
  // front() and back() need at least one run.
  if (runs.empty()) return {};
  const LineRun& one = runs.front();
  const LineRun& most = runs.back();
  // One device in 20 s and 24 in 25 s give a ratio of 25 / 20 = 1.25 and 3600 * 24 / 25 = 3456
  // devices per hour. The checks on wallS keep a zero time from being a divisor.
  return {one.devices == 1 && one.wallS > 0 ? most.wallS / one.wallS : 0,
          most.wallS > 0 ? 3600.0 * most.devices / most.wallS : 0};
}

// The two machine states stay apart so that each ratio compares runs made under the same load.
struct Report {
  std::vector<LineRun> idle, loaded;
  Figures idleFigures, loadedFigures;
};

void AddRows(std::ostringstream& out, const std::vector<LineRun>& runs, const char* machine) {
  char line[240];
  for (const LineRun& run : runs) {
    // A line of 24 devices that took 30 s shows 1.2 s per device; 3 s of emulator time in it shows
    // as 10 %.
    std::snprintf(line, sizeof line, "| %u | %s | %.1f | %.1f | %.0f %% | %d | %u of %u |\n",
                  run.devices, machine, run.wallS, run.wallS / run.devices,
                  run.wallS > 0 ? 100.0 * run.simCpuS / run.wallS : 0.0, run.cliStatus,
                  run.ownSettingsBack, run.devices);
    out << line;
  }
}

std::string FiguresLine(const char* machine, const std::vector<LineRun>& runs,
                        const Figures& figures, double target) {
  // An empty string lets TextReport stream the result without asking whether this state has a
  // ratio.
  if (runs.empty() || figures.ratio == 0) return {};
  char line[240];
  std::snprintf(line, sizeof line,
                "%s: %u devices / 1 device: %.2f (target at most %.1f: %s); %.0f devices per "
                "hour on lines of %u\n",
                machine, runs.back().devices, figures.ratio, target,
                figures.ratio <= target ? "holds" : "missed", figures.devicesPerHour,
                runs.back().devices);
  return line;
}

std::string TextReport(const std::string& date, const std::string& machine, double load,
                       const Report& report) {
  std::ostringstream out;
  char line[240];
  // Date and machine go straight to the stream, since snprintf would cut a long text at the
  // buffer's 239 characters.
  out << "Production line: corvane-cli cycle --all, " << kImageBytes / 1024
      << " KB image, replies 1 ms late, each device away 300 ms at its reset\n"
      << date << "; " << machine;
  std::snprintf(line, sizeof line, "; load average %.1f at the start\n\n", load);
  out << line
      << "| devices | machine | wall s | s per device | emulator CPU | cycle exit | own settings "
         "back |\n"
      << "|---:|---|---:|---:|---:|---:|---:|\n";
  AddRows(out, report.idle, "idle");
  AddRows(out, report.loaded, "busy");
  // One problem in either state withholds the figures of both; the table above is printed all the
  // same.
  bool failed = false;
  for (const auto* runs : {&report.idle, &report.loaded}) {
    for (const LineRun& run : *runs) {
      for (const std::string& problem : run.problems) {
        out << "FAILED on " << run.devices << (run.devices == 1 ? " device: " : " devices: ")
            << problem << "\n";
        failed = true;
      }
    }
  }
  // A time of cycles that failed says nothing about the line.
  if (failed) return out.str() + "\nNo figures: a line's cycle did not end as it should.\n";
  out << "\n"
      << FiguresLine("Idle", report.idle, report.idleFigures, kTargetRatio)
      << FiguresLine("Busy (a spinning process per processor)", report.loaded, report.loadedFigures,
                     kLoadedTargetRatio);
  return out.str();
}

// Quotes and escapes text for JSON. Bytes from 0x80 up pass unchanged, so UTF-8 text stays as it
// is.
std::string JsonString(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    // A quote or backslash keeps its own character behind an added backslash.
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      quoted += escaped;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

void JsonRuns(std::ostringstream& out, const std::vector<LineRun>& runs) {
  out << "[";
  for (size_t i = 0; i < runs.size(); ++i) {
    const LineRun& run = runs[i];
    // The separator goes before each run but the first, so an empty list gives []. Times carry the
    // stream's default six significant digits: 123.4567 is written as 123.457.
    out << (i ? ", " : "") << "{\"devices\": " << run.devices << ", \"wall_s\": " << run.wallS
        << ", \"emulator_cpu_s\": " << run.simCpuS << ", \"cli_exit_status\": " << run.cliStatus
        << ", \"own_settings_back\": " << run.ownSettingsBack
        << ", \"succeeded\": " << (run.Succeeded() ? "true" : "false") << "}";
  }
  out << "]";
}

void JsonFigures(std::ostringstream& out, const std::vector<LineRun>& runs, const Figures& figures,
                 double target) {
  out << "{\"ratio\": " << figures.ratio
      << ", \"ratio_devices\": " << (runs.empty() ? 0 : runs.back().devices)
      << ", \"target_ratio\": " << target
      << ", \"target_holds\": " << (figures.ratio <= target ? "true" : "false")
      << ", \"devices_per_hour\": " << figures.devicesPerHour << "}";
}

std::string JsonReport(const std::string& date, const std::string& machine, double load,
                       const Report& report) {
  std::ostringstream out;
  // The reply delay and replug time are literals that repeat LineSetup's defaults, which Measure
  // leaves as they are; changing those means changing them here too.
  out << "{\"date\": " << JsonString(date) << ", \"machine\": " << JsonString(machine)
      << ", \"load_average\": " << load << ", \"image_bytes\": " << kImageBytes
      << ", \"reply_delay_us\": 1000, \"replug_ms\": 300, \"runs\": ";
  JsonRuns(out, report.idle);
  out << ", \"busy_runs\": ";
  JsonRuns(out, report.loaded);
  bool all = true;
  for (const auto* runs : {&report.idle, &report.loaded}) {
    for (const LineRun& run : *runs) all = all && run.Succeeded();
  }
  out << ", \"all_succeeded\": " << (all ? "true" : "false") << ", \"idle\": ";
  // Unlike the text report, this one writes the figures even after a failed run, so a reader has
  // to look at all_succeeded first.
  JsonFigures(out, report.idle, report.idleFigures, kTargetRatio);
  out << ", \"busy\": ";
  JsonFigures(out, report.loaded, report.loadedFigures, kLoadedTargetRatio);
  out << "}\n";
  return out.str();
}

int Measure(const Options& options, const fs::path& work) {
  LineSetup setup{options.sim, options.cli, work / "line.rom"};
  WriteFirmwareFile(setup.firmware, kImageBytes, kDeviceType, kDeviceVersion);
  // Taken before the first run, so the load average tells what else the machine was doing, not
  // what the benchmark added.
  const std::string date = Now(), machine = Machine();
  const double load = LoadAverage();
  Report report;
  for (const unsigned devices : options.lines) {
    // Progress goes to stderr, which keeps it out of a report redirected from stdout.
    report.idle.push_back(RunLineCycle(setup, devices, work));
    std::cerr << "  " << devices << (devices == 1 ? " device: " : " devices: ")
              << report.idle.back().wallS << " s\n";
  }
  if (!options.loadedLines.empty()) {
    // sysconf gives -1 when it cannot tell; two spinning processes are started then.
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    // Lives until the end of this block: its children start after the idle runs and are killed
    // before the report is made.
    const BusyMachine busy(processors > 0 ? static_cast<unsigned>(processors) : 2);
    for (const unsigned devices : options.loadedLines) {
      // RunLineCycle names its folder after the device count alone. Under the same parent, the
      // busy run of 24 would find the idle run's backups and settings files and could count them
      // as its own.
      report.loaded.push_back(RunLineCycle(setup, devices, work / "busy"));
      std::cerr << "  " << devices << (devices == 1 ? " device" : " devices")
                << " on a busy machine: " << report.loaded.back().wallS << " s\n";
    }
  }
  report.idleFigures = Reduce(report.idle);
  report.loadedFigures = Reduce(report.loaded);
  std::cout << TextReport(date, machine, load, report);
  if (!options.json.empty()) {
    std::ofstream json(options.json);
    json << JsonReport(date, machine, load, report);
    // A file that could not be opened is caught here too, as its stream has already failed. The
    // text report is out by then, so the figures are not lost.
    if (!json) throw std::runtime_error("cannot write " + options.json);
    std::cout << "\nfigures written to " << options.json << "\n";
  }
  for (const auto* runs : {&report.idle, &report.loaded}) {
    for (const LineRun& run : *runs) {
      // Asks for less than Succeeded: a cycle that stopped, or a missing backup, still gives 0 as
      // long as each device has its own settings and the emulator ended with 0.
      if (!run.LeftEveryDeviceRight()) return 1;
    }
  }
  return 0;
}

}  // namespace
}  // namespace corvane::bench

int main(int argc, char** argv) {
  using namespace corvane::bench;
  // Both lambdas hold this by reference: what the first parses, the second reads, so parsing has
  // to come before measuring.
  Options options;
  return RunBenchmarkProgram(
      argc, argv, "corvane-line", Usage,
      [&options](int count, char** args) { return ParseOptions(count, args, options); },
      [&options](const fs::path& work) { return Measure(options, work); });
}

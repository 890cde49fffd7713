// The production line benchmark: `corvane-cli cycle --all` on 1, 4 and 8 emulated devices
// behind one hub. A station that serves its devices at once takes hardly longer for eight than
// for one; the ratio of the two wall times says how near it comes, and devices per hour what
// that means for one station. Every device must end with its own settings back, or the run
// fails whatever its time.
#include <stdlib.h>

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
constexpr double kTargetRatio = 1.3;

struct Options {
  std::string sim;
  std::string cli;
  std::string json;
  std::vector<unsigned> lines{1, 4, 8};
};

void Usage(std::ostream& out) {
  out << "usage: corvane_line_bench [--quick] [--json FILE] [--sim PATH] [--cli PATH]\n"
         "Runs `corvane-cli cycle --all` with a 256 KB image on lines of 1, 4 and 8 devices\n"
         "(corvane-sim --line N, replies 1 ms late, 300 ms away at the reset) and reports\n"
         "each wall time, the ratio of the largest line's to one device's, and devices per\n"
         "hour for one station. Fails only when a device's cycle fails or a device does not\n"
         "hold its own settings afterwards.\n"
         "  --quick       lines of 1 and 2 devices, to see that everything works\n"
         "  --json FILE   where the figures go (none without it)\n"
         "  --sim PATH, --cli PATH   the programs (default: those built beside the benchmark)\n";
}

bool ParseOptions(int argc, char** argv, Options& options) {
  options.sim = CORVANE_SIM_PATH;
  options.cli = CORVANE_CLI_PATH;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--quick") {
      options.lines = {1, 2};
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

struct Figures {
  double ratio = 0;           // the largest line's wall time over one device's
  double devicesPerHour = 0;  // the largest line's devices, one after another line
};

Figures Reduce(const std::vector<LineRun>& runs) {
  const LineRun& one = runs.front();
  const LineRun& most = runs.back();
  return {one.wallS > 0 ? most.wallS / one.wallS : 0,
          most.wallS > 0 ? 3600.0 * most.devices / most.wallS : 0};
}

std::string TextReport(const std::string& date, const std::string& machine, double load,
                       const std::vector<LineRun>& runs, const Figures& figures) {
  std::ostringstream out;
  char line[240];
  out << "Production line: corvane-cli cycle --all, " << kImageBytes / 1024
      << " KB image, replies 1 ms late, each device away 300 ms at its reset\n"
      << date << "; " << machine;
  std::snprintf(line, sizeof line, "; load average %.1f at the start\n\n", load);
  out << line << "| devices | wall s | s per device | cycle exit | own settings back |\n"
      << "|---:|---:|---:|---:|---:|\n";
  for (const LineRun& run : runs) {
    std::snprintf(line, sizeof line, "| %u | %.1f | %.1f | %d | %u of %u |\n", run.devices,
                  run.wallS, run.wallS / run.devices, run.cliStatus, run.ownSettingsBack,
                  run.devices);
    out << line;
  }
  bool failed = false;
  for (const LineRun& run : runs) {
    for (const std::string& problem : run.problems) {
      out << "FAILED on " << run.devices << (run.devices == 1 ? " device: " : " devices: ")
          << problem << "\n";
      failed = true;
    }
  }
  // A time of cycles that failed says nothing about the line.
  if (failed) return out.str() + "\nNo figures: a line's cycle did not end as it should.\n";
  const unsigned most = runs.back().devices;
  std::snprintf(line, sizeof line,
                "\n%u devices / 1 device: %.2f (target at most %.1f: %s)\n"
                "One station: %.0f devices per hour on lines of %u\n",
                most, figures.ratio, kTargetRatio,
                figures.ratio <= kTargetRatio ? "holds" : "missed", figures.devicesPerHour, most);
  return out.str() + line;
}

std::string JsonString(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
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

std::string JsonReport(const std::string& date, const std::string& machine, double load,
                       const std::vector<LineRun>& runs, const Figures& figures) {
  std::ostringstream out;
  out << "{\"date\": " << JsonString(date) << ", \"machine\": " << JsonString(machine)
      << ", \"load_average\": " << load << ", \"image_bytes\": " << kImageBytes
      << ", \"reply_delay_us\": 1000, \"replug_ms\": 300, \"runs\": [";
  for (size_t i = 0; i < runs.size(); ++i) {
    const LineRun& run = runs[i];
    out << (i ? ", " : "") << "{\"devices\": " << run.devices << ", \"wall_s\": " << run.wallS
        << ", \"cli_exit_status\": " << run.cliStatus
        << ", \"own_settings_back\": " << run.ownSettingsBack
        << ", \"succeeded\": " << (run.Succeeded() ? "true" : "false") << "}";
  }
  bool all = true;
  for (const LineRun& run : runs) all = all && run.Succeeded();
  out << "], \"all_succeeded\": " << (all ? "true" : "false") << ", \"ratio\": " << figures.ratio
      << ", \"ratio_devices\": " << runs.back().devices << ", \"target_ratio\": " << kTargetRatio
      << ", \"target_holds\": " << (figures.ratio <= kTargetRatio ? "true" : "false")
      << ", \"devices_per_hour\": " << figures.devicesPerHour << "}\n";
  return out.str();
}

int Measure(const Options& options, const fs::path& work) {
  LineSetup setup{options.sim, options.cli, work / "line.rom"};
  WriteFirmwareFile(setup.firmware, kImageBytes, kDeviceType, kDeviceVersion);
  const std::string date = Now(), machine = Machine();
  const double load = LoadAverage();
  std::vector<LineRun> runs;
  for (const unsigned devices : options.lines) {
    runs.push_back(RunLineCycle(setup, devices, work));
    std::cerr << "  " << devices << (devices == 1 ? " device: " : " devices: ") << runs.back().wallS
              << " s\n";
  }
  const Figures figures = Reduce(runs);
  std::cout << TextReport(date, machine, load, runs, figures);
  if (!options.json.empty()) {
    std::ofstream json(options.json);
    json << JsonReport(date, machine, load, runs, figures);
    if (!json) throw std::runtime_error("cannot write " + options.json);
    std::cout << "\nfigures written to " << options.json << "\n";
  }
  for (const LineRun& run : runs) {
    if (!run.Succeeded()) return 1;
  }
  return 0;
}

}  // namespace
}  // namespace corvane::bench

int main(int argc, char** argv) {
  using namespace corvane::bench;
  Options options;
  return RunBenchmarkProgram(
      argc, argv, "corvane-line", Usage,
      [&options](int count, char** args) { return ParseOptions(count, args, options); },
      [&options](const fs::path& work) { return Measure(options, work); });
}

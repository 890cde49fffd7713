// The replug benchmark: how soon `corvane-cli cycle` reaches a device that comes back after
// the firmware update's reset. The emulator leaves the line at the reset and comes back on the
// same path, as a replugged USB device does; its trace stamps the moment the path exists again
// and the moment it answers the first cmdConnect after that, both on its monotonic clock. The
// figure is the time between the two: the cycle's watch over the port, the restore's opening
// and its first probe.
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_program.h"
#include "firmware_file.h"
#include "replug_trace.h"
#include "support/file_contents.h"
#include "support/sim_process.h"

namespace corvane::bench {
namespace {

namespace fs = std::filesystem;

// The emulator's default device, and a firmware image of one page for it.
constexpr uint8_t kDeviceType = 1;
constexpr uint16_t kDeviceVersion = 0x0100;
constexpr size_t kImageBytes = 16384 + 7;
constexpr double kTargetMedianMs = 200;

struct Options {
  std::string sim;
  std::string cli;
  std::string json;
  int replugs = 30;
  int awayMs = 300;
};

void Usage(std::ostream& out) {
  out << "usage: corvane_replug_bench [--replugs N] [--away MS] [--quick] [--json FILE]\n"
         "         [--sim PATH] [--cli PATH]\n"
         "Runs `corvane-cli cycle` N times against corvane-sim --replug-after-reset and\n"
         "reports the time from the port's return to the first answered cmdConnect.\n"
         "  --replugs N   cycles, one replug each (30; 5 with --quick)\n"
         "  --away MS     how long the emulator stays away after the reset (300)\n"
         "  --quick       a short run to see that everything works\n"
         "  --json FILE   where the figures go (none without it)\n"
         "  --sim PATH, --cli PATH   the programs (default: those built beside the benchmark)\n";
}

// Fills `options` from the command line, starting from the built-in program paths; false for an
// unknown argument or an option whose value is missing. Later arguments win: `--quick --replugs
// 10` runs 10 cycles, `--replugs 10 --quick` runs 5.
bool ParseOptions(int argc, char** argv, Options& options) {
  options.sim = CORVANE_SIM_PATH;
  options.cli = CORVANE_CLI_PATH;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--quick") {
      options.replugs = 5;
    } else if (arg == "--replugs" && hasValue) {
      // atoi gives 0 for text that is no number, and that becomes 1 here. Measure has to gather at
      // least one time, because Reduce cannot work on an empty list.
      options.replugs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--away" && hasValue) {
      options.awayMs = std::max(0, std::atoi(argv[++i]));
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
  double medianMs = 0, p90Ms = 0, minMs = 0, maxMs = 0;
};

// Sorts its own copy and picks measured values, without interpolating: of 30 replugs the median is
// index 15 and the p90 index 27; of 5 they are index 2 and index 4, so the p90 of a quick run is
// its maximum. `ms` must not be empty.
Figures Reduce(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  const auto at = [&ms](double share) {
    return ms[std::min(ms.size() - 1, static_cast<size_t>(share * static_cast<double>(ms.size())))];
  };
  return {at(0.5), at(0.9), ms.front(), ms.back()};
}

std::string Row(const char* what, const Figures& f) {
  char text[160];
  std::snprintf(text, sizeof text, "| %s | %.1f | %.1f | %.1f | %.1f |\n", what, f.medianMs,
                f.p90Ms, f.minMs, f.maxMs);
  return text;
}

// The stream's default of six significant digits applies: 123.45678 is written as 123.457.
std::string JsonFigures(const Figures& f) {
  std::ostringstream text;
  text << "{\"median_ms\": " << f.medianMs << ", \"p90_ms\": " << f.p90Ms
       << ", \"min_ms\": " << f.minMs << ", \"max_ms\": " << f.maxMs << "}";
  return text.str();
}

// Keeps one emulator running for all the cycles and takes two times from its trace after each:
// until the request was read and until its reply was written. Failures leave as exceptions; a
// missed target is only printed, and the return value stays 0.
int Measure(const Options& options, const fs::path& work) {
  const fs::path port = work / "ttyCV0";
  const fs::path trace = work / "sim.trace";
  const fs::path firmware = work / "new.rom";
  const fs::path backups = work / "backups";
  fs::create_directories(backups);
  WriteFirmwareFile(firmware, kImageBytes, kDeviceType, kDeviceVersion);
  // Taken before the emulator and the first cycle start, so that their own load is not in the
  // figure.
  const double loadBefore = LoadAverage();
  testing::SimProcess sim(
      options.sim, {"--link", port.string(), "--replug-after-reset", std::to_string(options.awayMs),
                    "--new-firmware-resets-settings", "--trace", trace.string()});
  std::vector<double> answeredMs, requestMs;
  // How much of the trace the earlier cycles have used up. The text grows from cycle to cycle and
  // FindReplug returns the first replug it meets, so without this offset each cycle would report
  // the first one's stamps again.
  size_t traceRead = 0;
  for (int n = 0; n < options.replugs; ++n) {
    const testing::ProcessResult run = testing::RunProcess(
        options.cli,
        {"--port", port.string(), "--quiet", "cycle", firmware.string(), "--dir", backups.string()},
        120000);
    // One failed cycle ends the whole benchmark, because a median over the cycles that happened to
    // work would hide it.
    if (run.status != 0) {
      throw std::runtime_error("cycle " + std::to_string(n + 1) + " ended with status " +
                               std::to_string(run.status) + ": " + run.err);
    }
    const std::string text = testing::FileText(trace);
    const auto stamps = FindReplug(std::string_view(text).substr(traceRead));
    if (!stamps) throw std::runtime_error("the emulator's trace shows no replug");
    traceRead = text.size();
    // The stamps are seconds and the figures milliseconds: back at 1.070 and answered at 1.095
    // gives 25 ms.
    answeredMs.push_back((stamps->answeredS - stamps->backS) * 1000);
    requestMs.push_back((stamps->requestS - stamps->backS) * 1000);
    // Empties the folder the cycle was given as --dir, so that the next one does not start among
    // the files of the one before.
    for (const auto& entry : fs::directory_iterator(backups)) fs::remove(entry.path());
    std::cerr << "  replug " << n + 1 << "/" << options.replugs << ": " << answeredMs.back()
              << " ms\n";
  }
  const Figures answered = Reduce(answeredMs);
  const Figures request = Reduce(requestMs);
  char head[200];
  std::snprintf(head, sizeof head,
                "Replug to connect: %d replugs, the emulator away %d ms each time; load "
                "average %.1f at the start\n\n",
                options.replugs, options.awayMs, loadBefore);
  // The target is judged on the answered median alone, and strictly: a median of exactly 200 ms is
  // missed.
  std::cout << head << "| from the port's return to | median ms | p90 ms | min ms | max ms |\n"
            << "|---|---:|---:|---:|---:|\n"
            << Row("the first cmdConnect read by the device", request)
            << Row("its answer written (the figure)", answered) << "\n"
            << "Target: median under " << kTargetMedianMs
            << " ms: " << (answered.medianMs < kTargetMedianMs ? "holds" : "missed") << "\n";
  if (!options.json.empty()) {
    std::ofstream json(options.json);
    json << "{\"replugs\": " << options.replugs << ", \"away_ms\": " << options.awayMs
         << ", \"load_average\": " << loadBefore << ", \"request\": " << JsonFigures(request)
         << ", \"answered\": " << JsonFigures(answered) << "}\n";
    // This also catches a file that could not be opened: the stream is then already in a failed
    // state and drops what is written to it.
    if (!json) throw std::runtime_error("cannot write " + options.json);
  }
  return 0;
}

}  // namespace
}  // namespace corvane::bench

int main(int argc, char** argv) {
  using namespace corvane::bench;
  // Shared by reference between the two functions below: what the first one parses is what the
  // second one measures with, so parsing has to come first.
  Options options;
  return RunBenchmarkProgram(
      argc, argv, "corvane-replug", Usage,
      [&options](int count, char** args) { return ParseOptions(count, args, options); },
      [&options](const std::filesystem::path& work) { return Measure(options, work); });
}

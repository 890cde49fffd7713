// Measures Corvane's request/reply exchange against the line's own round trip and against a
// receiver that sleeps blindly, then whole step procedures, all against the device emulator
// running as a separate process on a pseudo-terminal. Variants alternate block by block, so
// whatever else the machine does hits all of them alike; figures are medians.
#include <stdlib.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "bench_program.h"
#include "exchange_variants.h"
#include "firmware_file.h"
#include "procedure_rig.h"
#include "report.h"
#include "support/sim_process.h"

namespace corvane::bench {
namespace {

constexpr uint8_t kDeviceType = 7;
constexpr uint16_t kDeviceVersion = 0x0203;
constexpr size_t kImageBytes = 512 * 1024;

struct PhasePlan {
  uint32_t replyDelayUs = 0;
  int rounds = 40;  // blocks of each variant
  int block = 50;   // exchanges per block
  int updates = 4;  // firmware updates, spread between the rounds, each with its replay
  int backups = 8;  // settings backups, likewise
};

struct Options {
  std::string sim;
  std::string json = "corvane-bench.json";
  std::vector<PhasePlan> phases;
};

void Usage(std::ostream& out) {
  out << "usage: corvane_bench [--sim PATH] [--json FILE] [--quick]\n"
         "         [--rounds N] [--block N] [--updates N] [--backups N]\n"
         "         [--delay-rounds N] [--delay-block N] [--delay-updates N] [--delay-backups N]\n"
         "Measures against the device emulator, first answering at once, then with a 1000 us\n"
         "reply delay (the --delay-... options; defaults in brackets).\n"
         "  --rounds N    rounds of one block per variant: floor, blind-sleep, corvane (40; 20)\n"
         "  --block N     cmdLoadChunk exchanges per block (50; 25)\n"
         "  --updates N   512 KB firmware updates, each next to a run of its own requests\n"
         "                by the floor's loop (4; 1)\n"
         "  --backups N   settings backups, likewise (8; 4)\n"
         "  --quick       a short run to see that everything works\n"
         "  --json FILE   where the figures go (corvane-bench.json)\n"
         "  --sim PATH    the emulator program (default: the one built beside the benchmark)\n";
}

bool ParseOptions(int argc, char** argv, Options& options) {
#ifdef CORVANE_SIM_PATH
  options.sim = CORVANE_SIM_PATH;
#endif
  PhasePlan fast;
  PhasePlan delayed{1000, 20, 25, 1, 4};
  // The counts each phase takes from the command line.
  const struct {
    const char* name;
    PhasePlan& plan;
    int PhasePlan::*field;
  } counts[] = {
      {"--rounds", fast, &PhasePlan::rounds},
      {"--block", fast, &PhasePlan::block},
      {"--updates", fast, &PhasePlan::updates},
      {"--backups", fast, &PhasePlan::backups},
      {"--delay-rounds", delayed, &PhasePlan::rounds},
      {"--delay-block", delayed, &PhasePlan::block},
      {"--delay-updates", delayed, &PhasePlan::updates},
      {"--delay-backups", delayed, &PhasePlan::backups},
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--sim" && i + 1 < argc) {
      options.sim = argv[++i];
    } else if (arg == "--json" && i + 1 < argc) {
      options.json = argv[++i];
    } else if (arg == "--quick") {
      fast = {0, 2, 64, 1, 1};
      delayed = {1000, 2, 32, 0, 1};
    } else {
      const auto count = std::find_if(std::begin(counts), std::end(counts),
                                      [&](const auto& c) { return arg == c.name; });
      if (count == std::end(counts) || i + 1 >= argc) return false;
      count->plan.*count->field = std::max(0, std::atoi(argv[++i]));
    }
  }
  fast.rounds = std::max(1, fast.rounds);
  delayed.rounds = std::max(1, delayed.rounds);
  options.phases = {fast, delayed};
  return !options.sim.empty();
}

std::string Hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

// Runs a procedure and the floor's loop over the procedure's own request frames, the one
// first on even turns and the other first on odd ones. The frames come from the first run
// that completed.
template <typename Procedure>
void RunProcedureAndReplay(const std::string& path, int turn, Procedure procedure,
                           std::vector<std::vector<uint8_t>>& requests,
                           std::vector<ProcedureRun>& runs, std::vector<ProcedureRun>& replays) {
  const bool replayFirst = turn % 2 == 1 && !requests.empty();
  if (replayFirst) replays.push_back(ReplayOnTheLine(path, requests));
  runs.push_back(procedure());
  if (requests.empty() && runs.back().completed) requests = std::move(runs.back().requests);
  runs.back().requests.clear();
  if (!replayFirst && !requests.empty()) replays.push_back(ReplayOnTheLine(path, requests));
}

PhaseResult RunPhase(const Options& options, const PhasePlan& plan,
                     const std::filesystem::path& work, const std::filesystem::path& firmware) {
  std::cerr << "reply delay " << plan.replyDelayUs << " us: starting the emulator\n";
  // The emulator sleeps through most of a reply delay and watches the clock for its last
  // 200 us. It inherits a timer slack of 1 ns, so that the sleep is not stretched by up to
  // 50 us more (the default slack of a sleeping Linux thread) into that margin. The benchmark
  // itself keeps the default.
  prctl(PR_SET_TIMERSLACK, 1UL);
  testing::SimProcess sim(
      options.sim, {"--type", std::to_string(kDeviceType), "--device-version", Hex(kDeviceVersion),
                    "--reply-delay-us", std::to_string(plan.replyDelayUs)});
  prctl(PR_SET_TIMERSLACK, 0UL);
  ProcedureRig rig(sim.Path(), work);
  rig.Host().firmwareFile = firmware;

  FloorVariant floor(sim.Path());
  BlindSleepVariant blind(sim.Path());
  CorvaneVariant corvane(rig.Link());
  std::array<ExchangeVariant*, 3> variants = {&floor, &blind, &corvane};
  std::array<Samples, 3> samples;

  // Warm-up: page in code and buffers, let the emulator settle. Not counted.
  for (auto* v : variants) {
    Samples ignored;
    RunBlock(*v, 64, ignored);
  }

  PhaseResult result;
  result.replyDelayUs = plan.replyDelayUs;
  int updatesDone = 0, backupsDone = 0;
  std::vector<std::vector<uint8_t>> updateRequests, backupRequests;
  for (int round = 0; round < plan.rounds; ++round) {
    // Each round starts with another variant, so none always runs first or last.
    for (int k = 0; k < 3; ++k) {
      const int index = (round + k) % 3;
      RunBlock(*variants[static_cast<size_t>(index)], plan.block,
               samples[static_cast<size_t>(index)]);
    }
    // The procedures go between the rounds, spread evenly over the run.
    const int updatesDue = plan.updates * (round + 1) / plan.rounds;
    const int backupsDue = plan.backups * (round + 1) / plan.rounds;
    for (; backupsDone < backupsDue; ++backupsDone) {
      RunProcedureAndReplay(
          sim.Path(), backupsDone, [&] { return RunBackup(rig); }, backupRequests, result.backups,
          result.backupReplays);
    }
    for (; updatesDone < updatesDue; ++updatesDone) {
      RunProcedureAndReplay(
          sim.Path(), updatesDone, [&] { return RunUpdate(rig); }, updateRequests, result.updates,
          result.updateReplays);
    }
    std::cerr << "  round " << round + 1 << "/" << plan.rounds << " done\n";
  }
  result.floor = Summarize(samples[0]);
  result.blindSleep = Summarize(samples[1]);
  result.corvane = Summarize(samples[2]);
  return result;
}

int Measure(const Options& options, const std::filesystem::path& work) {
  const std::filesystem::path firmware = work / "bench.rom";
  RunInfo info{Now(), Machine(), LoadAverage(), kImageBytes};
  int status = 0;
  WriteFirmwareFile(firmware, kImageBytes, kDeviceType, kDeviceVersion);
  std::vector<PhaseResult> phases;
  for (const PhasePlan& plan : options.phases)
    phases.push_back(RunPhase(options, plan, work, firmware));
  std::cout << TextReport(info, phases);
  std::ofstream json(options.json);
  json << JsonReport(info, phases);
  if (!json) throw std::runtime_error("cannot write " + options.json);
  std::cout << "\nfigures written to " << options.json << "\n";
  for (const auto& phase : phases) {
    for (const auto* runs :
         {&phase.updates, &phase.backups, &phase.updateReplays, &phase.backupReplays}) {
      for (const auto& r : *runs) {
        if (!r.completed) status = 1;
      }
    }
  }
  return status;
}

}  // namespace
}  // namespace corvane::bench

int main(int argc, char** argv) {
  using namespace corvane::bench;
  Options options;
  return RunBenchmarkProgram(
      argc, argv, "corvane-bench", Usage,
      [&options](int count, char** args) { return ParseOptions(count, args, options); },
      [&options](const std::filesystem::path& work) { return Measure(options, work); });
}

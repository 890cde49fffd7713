#pragma once

#include <string>
#include <vector>

#include "measure.h"
#include "procedure_rig.h"

namespace corvane::bench {

// Everything measured against one emulator, that is with one reply delay.
struct PhaseResult {
  uint32_t replyDelayUs = 0;
  Summary floor;
  Summary blindSleep;
  Summary corvane;
  std::vector<ProcedureRun> updates;
  std::vector<ProcedureRun> backups;
  // The same request frames sent again by the floor's loop, alternating with the procedures.
  std::vector<ProcedureRun> updateReplays;
  std::vector<ProcedureRun> backupReplays;
};

struct RunInfo {
  std::string date;        // local date and time of the run
  std::string machine;     // CPU model and count
  double loadAverage = 0;  // 1-minute load average at the start
  size_t imageBytes = 0;
};

// One procedure's runs reduced to medians.
struct ProcedureFigures {
  size_t runs = 0;
  uint64_t exchanges = 0;
  double wallS = 0;
  double cpuS = 0;
  double cpuShare = 0;
  double usPerExchange = 0;
  double floorRatio = 0;  // wall / (exchanges x the floor's median)
  Summary exchange;       // the single exchanges inside the runs, all runs together
};
ProcedureFigures Reduce(const std::vector<ProcedureRun>& runs, double floorMedianUs);

struct Verdict {
  std::string target;
  double value = 0;
  double limit = 0;
  bool holds = false;
};
// The targets as set: ratios to the floor's median per exchange, and the overhead over the
// injected reply delay.
std::vector<Verdict> Judge(const std::vector<PhaseResult>& phases);
// The same limits against the floor measured under the same conditions: the procedures against
// their own requests sent by the floor's loop, and the overhead over the floor's own time with
// the same reply delay. On a busy machine the floor's tail and the emulator's wake-ups weigh
// on both sides alike here.
std::vector<Verdict> JudgeLikeForLike(const std::vector<PhaseResult>& phases);

std::string TextReport(const RunInfo& info, const std::vector<PhaseResult>& phases);
std::string JsonReport(const RunInfo& info, const std::vector<PhaseResult>& phases);

}  // namespace corvane::bench

/*
 * Reads the monotonic and the process CPU clock in nanoseconds and reduces samples taken with them
 * to figures in microseconds. Summarize sorts a copy of the wall times, so the caller's samples
 * keep their order.
 */
#include "measure.h"

#include <time.h>

#include <algorithm>

namespace corvane::bench {
namespace {

int64_t Read(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Nearest-rank percentile of sorted values.
int64_t Percentile(const std::vector<int64_t>& sorted, double p) {
  if (sorted.empty()) return 0;
  // Ranks count from 1: for p = 0.9, 10 samples give 9.5, cut to rank 9, which is index 8. The
  // clamp keeps p = 0 from reaching index -1.
  size_t rank = static_cast<size_t>(p * static_cast<double>(sorted.size()) + 0.5);
  rank = std::clamp<size_t>(rank, 1, sorted.size());
  return sorted[rank - 1];
}

}  // namespace

int64_t WallNs() {
  return Read(CLOCK_MONOTONIC);
}

// The benchmark is one thread; the emulator runs in its own process and is not counted.
int64_t CpuNs() {
  return Read(CLOCK_PROCESS_CPUTIME_ID);
}

Summary Summarize(const Samples& samples) {
  Summary s;
  s.exchanges = samples.Count();
  // With no samples the figures stay 0; the median's indexing and the divisions by n below need at
  // least one.
  if (s.exchanges == 0) return s;
  std::vector<int64_t> sorted = samples.wallNs;
  std::sort(sorted.begin(), sorted.end());
  const size_t n = sorted.size();
  const double median = n % 2 ? static_cast<double>(sorted[n / 2])
                              : (static_cast<double>(sorted[n / 2 - 1]) + sorted[n / 2]) / 2;
  s.medianUs = median / 1000.0;
  s.p90Us = static_cast<double>(Percentile(sorted, 0.9)) / 1000.0;
  double sum = 0;
  for (int64_t v : sorted) sum += static_cast<double>(v);
  s.meanUs = sum / static_cast<double>(n) / 1000.0;
  s.cpuUsPerExchange = static_cast<double>(samples.cpuNs) / 1000.0 / static_cast<double>(n);
  if (samples.blockWallNs > 0) {
    s.cpuShare = static_cast<double>(samples.cpuNs) / static_cast<double>(samples.blockWallNs);
  }
  return s;
}

}  // namespace corvane::bench

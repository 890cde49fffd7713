#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane::bench {

// Monotonic wall time and this process's CPU time (user + system), in nanoseconds.
int64_t WallNs();
int64_t CpuNs();

// Per-exchange samples of one variant, gathered over many blocks.
struct Samples {
  std::vector<int64_t> wallNs;  // one per exchange
  int64_t cpuNs = 0;            // summed over the blocks
  int64_t blockWallNs = 0;      // summed over the blocks

  size_t Count() const { return wallNs.size(); }
};

struct Summary {
  size_t exchanges = 0;
  double medianUs = 0;
  double p90Us = 0;
  double meanUs = 0;
  double cpuUsPerExchange = 0;
  double cpuShare = 0;  // client CPU time / wall time of the blocks
};

Summary Summarize(const Samples& samples);

}  // namespace corvane::bench

#pragma once

// Reading the emulator's trace for the replug benchmark: when the port came back and when the
// first cmdConnect after that was received and answered. All three stamps come from the
// emulator's one monotonic clock, so no two processes' clocks are compared.
#include <optional>
#include <string_view>

namespace corvane::bench {

struct ReplugStamps {
  double backS = 0;      // the port's path exists again (the link is made)
  double requestS = 0;   // the first cmdConnect after that has been read by the emulator
  double answeredS = 0;  // its reply has been written
};

// The stamps of the first replug in `trace` (the emulator's --trace text, seconds since its
// start); nullopt when the trace holds no replug followed by an answered cmdConnect.
std::optional<ReplugStamps> FindReplug(std::string_view trace);

}  // namespace corvane::bench

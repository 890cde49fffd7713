#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::sim {

// The ways the emulator can misbehave on purpose, so that a host's handling of each line
// failure can be seen.
enum class FaultKind {
  Silent,    // no reply
  Checksum,  // reply with a wrong checksum
  Header,    // reply whose address and word are 0
  Busy,      // reply whose command byte is 255
  Runt,      // reply whose length byte is 5
  Stall,     // first reply byte, a pause, then the rest
  Status,    // cmdProgramRow answers a chosen status instead of programming
  Hangup,    // the line is closed instead of answering
  Corrupt,   // the request is executed with its last payload byte XOR value (default 1)
};

std::string_view FaultName(FaultKind kind);

// One --fault option: acts on requests with command code `command`, lets the first `skip`
// pass, then acts on the next `count` of them (0: on all that follow).
struct FaultSpec {
  FaultKind kind = FaultKind::Silent;
  uint8_t command = 0;
  uint32_t skip = 0;
  uint32_t count = 1;
  uint8_t value = 0;       // the status that a Status fault answers
  uint32_t stallMs = 500;  // the pause of a Stall fault
};

// Parses KIND:cmd=C[:skip=N][:count=K][:value=V][:ms=M]. On a mistake returns nullopt and
// puts what is wrong into `error`.
std::optional<FaultSpec> ParseFaultSpec(std::string_view text, std::string& error);

// Decides, request by request, which fault (if any) acts on it.
class FaultPlan {
 public:
  FaultPlan() = default;
  explicit FaultPlan(std::vector<FaultSpec> faults);

  // Counts one request with `command`; returns the fault that acts on it. When several
  // faults act on the same request, the first one given wins; each counts the request.
  std::optional<FaultSpec> Next(uint8_t command);

 private:
  struct Entry {
    FaultSpec spec;
    uint64_t seen = 0;
  };
  std::vector<Entry> entries_;
};

}  // namespace corvane::sim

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
  // Executed as usual, but answered in a way a host must not take for a good reply to the
  // request it is waiting for:
  Late,       // the reply goes out ms late while later requests are answered on time
  Short,      // a well-formed reply that holds only the first `value` bytes of its payload
  Duplicate,  // the reply goes out twice, the copy ms after the first
  Overrun,    // cmdStoreRegion also inverts the `value` bytes behind its region
};

std::string_view FaultName(FaultKind kind);

// One --fault option: acts on requests with command code `command`, lets the first `skip`
// pass, then acts on the next `count` of them (0: on all that follow).
// `value` and `ms` hold what the kind uses of them; the parser fills in the kind's default.
struct FaultSpec {
  FaultKind kind = FaultKind::Silent;
  uint8_t command = 0;
  uint32_t skip = 0;
  uint32_t count = 1;
  // Status: the status answered; Corrupt: the bits changed; Short: the payload bytes kept;
  // Overrun: how many bytes behind the region change.
  uint8_t value = 0;
  // Stall: the pause inside the reply; Late: how late the reply is; Duplicate: the time
  // between the reply and its copy.
  uint32_t ms = 500;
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

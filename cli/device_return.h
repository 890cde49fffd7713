#pragma once

// Waiting for a device that restarts after a firmware update: it leaves the bus and comes back
// on its port. The port is looked at every few milliseconds, so the step that follows can
// reach the device the moment it is back instead of on its next probe.
#include <cstdint>
#include <functional>
#include <optional>

namespace corvane {
class Clock;
class PortWatch;
}  // namespace corvane

namespace corvane::cli {

// How often the port is looked at while waiting.
inline constexpr uint32_t kPortCheckMs = 10;
// How long a restarting device is given to leave the bus. A device that stays (one whose
// restart does not re-enumerate) is then reached by the next step's own probes.
inline constexpr uint64_t kLeaveTimeoutMs = 15000;

enum class ReturnPhase { Leaving, Returning };
enum class ReturnResult { Back, NeverLeft, Cancelled };

struct ReturnWait {
  // Asked at every check; true ends the wait (Ctrl+C, or --wait ran out).
  std::function<bool(uint64_t elapsedMs)> cancelled;
  // Told at every check what is being waited for and for how long.
  std::function<void(ReturnPhase phase, uint64_t elapsedMs)> show;
};

// Waits for the port to go away (up to kLeaveTimeoutMs) and then for it to be back; returns
// once it is there again.
ReturnResult WaitForDeviceReturn(PortWatch& watch, Clock& clock, const ReturnWait& wait);

}  // namespace corvane::cli

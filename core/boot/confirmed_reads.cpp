#include "boot/confirmed_reads.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "base/scope_exit.h"
#include "boot/bootloader_commands.h"
#include "link/link_error.h"
#include "link/tsl_rs.h"

namespace corvane {
namespace {

// How long the line must stay quiet after a reading before its data are used.
constexpr uint32_t kSettleMs = 2;

// A read changes nothing in the device, so a request that failed all the link's attempts on a
// transient error (no answer in time from a device on a busy machine, a damaged or short one)
// is sent again by the step: two more rounds of those attempts, each after the line has been
// quiet a while and with a reply time-out that a loaded machine keeps. Every failed attempt
// counts as an irregularity, so such a reading is always confirmed by a second one. A device
// that needs it block after block is no moment of load: a reading has a few such rounds in all.
constexpr int kReadRounds = 3;
constexpr int kExtraRoundsPerReading = 4;
constexpr uint32_t kRoundSettleMs = 200;
constexpr uint16_t kRoundReplyTimeoutMs = 1000;

void ReadOne(TSL_RS& link, uint16_t block, std::span<uint8_t> into, int& extraRoundsLeft) {
  const uint16_t timeout = link.ReplyTimeout;
  const ScopeExit putBack([&link, timeout] { link.ReplyTimeout = timeout; });
  for (int round = 1;; ++round) {
    try {
      SendReadBlock(link, block, static_cast<uint32_t>(into.size()));
      for (uint8_t& byte : into) byte = link.GetByte();
      return;
    } catch (const LinkError&) {
      if (round >= kReadRounds || extraRoundsLeft == 0) throw;
    }
    --extraRoundsLeft;
    link.SettleLine(kRoundSettleMs);
    link.ReplyTimeout = std::max(timeout, kRoundReplyTimeoutMs);
  }
}

// The blocks of a reading that an irregularity can have touched, marked while it goes on.
// A stretch runs from one quiet proof of the line to the next; it is touched when the link's
// irregularities grew inside it.
class TouchedBlocks {
 public:
  TouchedBlocks(TSL_RS& link, size_t count, uint64_t base)
      : link_(link), touched_(count, false), base_(base) {}

  // Before block `i` is asked for.
  void Before() { proofs_ = link_.QuietProofs(); }
  // After block `i` has been read.
  void After(size_t i) {
    if (link_.QuietProofs() != proofs_) {
      // The line was silent for a whole reply budget while block i was asked for: what was
      // read before had no answer still on its way, unless an irregularity came first.
      const uint64_t atProof = link_.IrregularitiesAtQuietProof();
      if (atProof != base_) Touch(i);
      start_ = i;
      base_ = atProof;
    }
    if (link_.Irregularities() != base_ && link_.AwaitQuietLine()) {
      Touch(i + 1);
      base_ = link_.IrregularitiesAtQuietProof();
    }
  }
  // After the last block.
  std::vector<bool> Finish(size_t count) {
    if (link_.Irregularities() == base_) {
      // The last block may have taken an answer that was not its own; its own then follows.
      link_.SettleLine(kSettleMs);
    }
    if (link_.Irregularities() != base_) Touch(count);
    return touched_;
  }

 private:
  void Touch(size_t end) {
    std::fill(touched_.begin() + static_cast<std::ptrdiff_t>(start_),
              touched_.begin() + static_cast<std::ptrdiff_t>(end), true);
    start_ = end;
  }

  TSL_RS& link_;
  std::vector<bool> touched_;
  uint64_t base_;  // the link's irregularities when the stretch began
  size_t start_ = 0;
  uint64_t proofs_ = 0;
};

}  // namespace

std::optional<uint16_t> ReadBlocksConfirmed(TSL_RS& link, uint16_t first, size_t bytesRead,
                                            std::span<uint8_t> into, uint64_t irregularitiesBefore,
                                            const BlockReadProgress& progress,
                                            EarlierIrregularity earlier) {
  const size_t count = into.size() / bytesRead;
  int extraRoundsLeft = kExtraRoundsPerReading;
  auto slice = [&](size_t i) { return into.subspan(i * bytesRead, bytesRead); };
  const bool irregularBefore = link.Irregularities() != irregularitiesBefore;
  // An answer to what went before may still be on its way: the reading starts on a quiet
  // line, or counts as irregular from its start.
  const bool quietAtStart = !irregularBefore || link.AwaitQuietLine();
  TouchedBlocks stretches(link, count, quietAtStart ? link.Irregularities() : irregularitiesBefore);
  for (size_t i = 0; i < count; ++i) {
    stretches.Before();
    ReadOne(link, static_cast<uint16_t>(first + i), slice(i), extraRoundsLeft);
    if (progress.read) progress.read(static_cast<uint16_t>(first + i));
    stretches.After(i);
  }
  std::vector<bool> touched = stretches.Finish(count);
  if (irregularBefore && earlier == EarlierIrregularity::ConfirmAll) touched.assign(count, true);
  if (std::find(touched.begin(), touched.end(), true) == touched.end()) return std::nullopt;

  // The second reading goes slowly, on a line quiet before every request, so that it is not
  // misled the way the first one may have been.
  link.SetCareful(true);
  const ScopeExit fast([&link] { link.SetCareful(false); });
  if (progress.confirming) progress.confirming();
  std::vector<uint8_t> second(bytesRead);
  std::vector<uint8_t> third(bytesRead);
  for (size_t i = 0; i < count; ++i) {
    if (!touched[i]) continue;
    const auto block = static_cast<uint16_t>(first + i);
    const std::span<uint8_t> taken = slice(i);
    ReadOne(link, block, second, extraRoundsLeft);
    if (!std::equal(second.begin(), second.end(), taken.begin())) {
      ReadOne(link, block, third, extraRoundsLeft);
      if (std::equal(third.begin(), third.end(), second.begin())) {
        std::copy(second.begin(), second.end(), taken.begin());
      } else if (!std::equal(third.begin(), third.end(), taken.begin())) {
        return block;
      }
    }
    if (progress.read) progress.read(block);
  }
  return std::nullopt;
}

}  // namespace corvane

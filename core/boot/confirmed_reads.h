#pragma once

// A reply names no request. Over a line that showed an irregularity, the answer to one request
// may have come late or twice and been taken for another one's, so settings data read then are
// read a second time and compared before anything is made of them. A line where every exchange
// was answered in time pays nothing for this.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace corvane {

class TSL_RS;

// Follows what a step reads: `read` after each block of a reading, `confirming` once before a
// second reading begins.
struct BlockReadProgress {
  std::function<void(uint16_t block)> read;
  std::function<void()> confirming;
};

// What an irregularity seen before the reading began means for it.
enum class EarlierIrregularity {
  // The line is first waited on until it is quiet; only what this reading itself shows is
  // confirmed. An answer from before that is still to come shows here when it comes.
  WaitForQuiet,
  // As above, and every block is confirmed all the same: for a small reading whose bytes are
  // written back to the device.
  ConfirmAll,
};

// Reads blocks `first`, `first` + 1, ... with cmdReadBlock into `into`, `bytesRead` bytes of
// each (the caller sets ReplyTimeout), then lets the line settle for a moment.
//
// Only what an irregularity can have touched is read again: an answer taken for another
// request's means that an answer is left over on the line, and it shows as an irregularity
// before the line is next seen quiet (a quiet proof of the link). So the blocks read between
// two quiet proofs are confirmed when an irregularity showed between them; the line is waited
// on until it is quiet after each block whose reading showed one. The line is taken as quiet
// when the reading begins unless it showed an irregularity since `irregularitiesBefore` (its
// Irregularities() when the step's device answered).
//
// A block to confirm is read again on a line kept quiet before each request; when the two
// readings differ it is read a third time and takes the value two readings agree on. Returns
// the first block no two readings agreed on (`into` then holds nothing to use), or nullopt.
// A block whose request failed every attempt of the link is asked for again, up to twice (four
// times in all for one call), before its link error passes to the caller (reads change nothing
// in the device).
std::optional<uint16_t> ReadBlocksConfirmed(
    TSL_RS& link, uint16_t first, size_t bytesRead, std::span<uint8_t> into,
    uint64_t irregularitiesBefore, const BlockReadProgress& progress = {},
    EarlierIrregularity earlier = EarlierIrregularity::WaitForQuiet);

}  // namespace corvane

#pragma once

// A reply names no request. Over a line that needed a retry, the answer to one request may
// have come late and been taken for the next one's, so settings data read then are read a
// second time and compared before anything is made of them. A line where every exchange was
// answered in time pays nothing for this.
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

// Reads blocks `first`, `first` + 1, ... with cmdReadBlock into `into`, `bytesRead` bytes of
// each (the caller sets ReplyTimeout), then lets the line settle for a moment. When the link
// has seen an irregularity since `irregularitiesBefore` (its Irregularities() when the step's
// device answered), every block is read again, on a line kept quiet before each request; a
// block whose two readings differ is read a third time and takes the value two readings agree
// on. Returns the first block no two readings agreed on (`into` then holds nothing to use),
// or nullopt. A block whose request failed every attempt of the link is asked for again, up
// to twice (four times in all for one call), before its link error passes to the caller
// (reads change nothing in the device).
std::optional<uint16_t> ReadBlocksConfirmed(TSL_RS& link, uint16_t first, size_t bytesRead,
                                            std::span<uint8_t> into, uint64_t irregularitiesBefore,
                                            const BlockReadProgress& progress = {});

}  // namespace corvane

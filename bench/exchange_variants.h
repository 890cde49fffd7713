#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "measure.h"
#include "raw_line.h"

namespace corvane {
class TSL_RS;
}

namespace corvane::bench {

// The request every variant sends: cmdLoadChunk to the bootloader, chunk number and 32 bytes.
inline constexpr size_t kLoadChunkFrameSize = 39;
inline constexpr size_t kAckFrameSize = 6;
using LoadChunkFrame = std::array<uint8_t, kLoadChunkFrameSize>;
LoadChunkFrame MakeLoadChunkFrame(uint8_t chunk, std::span<const uint8_t, 32> data);

// One way of carrying out a cmdLoadChunk exchange. Open and Close are not timed; Exchange
// throws std::runtime_error when the reply does not come or is not the acknowledgement.
class ExchangeVariant {
 public:
  virtual ~ExchangeVariant() = default;
  virtual std::string_view Name() const = 0;
  virtual void Open() = 0;
  virtual void Close() = 0;
  virtual void Exchange(uint8_t chunk, std::span<const uint8_t, 32> data) = 0;
};

// The raw loops: the emulator's terminal opened plainly, nothing of Corvane's in between.
class RawLineVariant : public ExchangeVariant {
 public:
  explicit RawLineVariant(std::string path) : path_(std::move(path)) {}
  void Open() override { line_.emplace(path_); }
  void Close() override { line_.reset(); }

 protected:
  RawLine& Line() { return *line_; }

 private:
  std::string path_;
  std::optional<RawLine> line_;
};

// The line's own round trip: write the frame, wait in poll, read what came. Nothing else.
class FloorVariant final : public RawLineVariant {
 public:
  using RawLineVariant::RawLineVariant;
  std::string_view Name() const override { return "floor"; }
  void Exchange(uint8_t chunk, std::span<const uint8_t, 32> data) override;
};

// The receiver Corvane replaces: one byte per read that returns at once, 1 ms of sleep
// between empty reads before the first byte, a tight loop of reads between the later ones.
class BlindSleepVariant final : public RawLineVariant {
 public:
  using RawLineVariant::RawLineVariant;
  std::string_view Name() const override { return "blind-sleep"; }
  void Exchange(uint8_t chunk, std::span<const uint8_t, 32> data) override;
};

// Corvane itself: BeginRequest(253, 10), PutByte(chunk), the 32 bytes, Transact.
class CorvaneVariant final : public ExchangeVariant {
 public:
  explicit CorvaneVariant(TSL_RS& link) : link_(link) {}
  std::string_view Name() const override { return "corvane"; }
  void Open() override;
  void Close() override;
  void Exchange(uint8_t chunk, std::span<const uint8_t, 32> data) override;

 private:
  TSL_RS& link_;
  bool checked_ = false;
};

// Opens `variant`, runs `count` exchanges (chunks 0..63 in turn) and adds each one's wall
// time, and the block's CPU and wall time, to `samples`.
void RunBlock(ExchangeVariant& variant, int count, Samples& samples);

}  // namespace corvane::bench

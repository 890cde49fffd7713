/*
 * Carries out the same cmdLoadChunk exchange in three ways and times them alike. RunBlock opens a
 * variant, prepares the data, then times each Exchange and the block as a whole. The two raw
 * variants build their frame with MakeLoadChunkFrame and differ in how they wait for the reply;
 * the third goes through the link object and compares its first request with that same frame. All
 * three pass the reply to CheckAck, so a wrong answer ends the run instead of counting as a fast
 * one.
 */
#include "exchange_variants.h"

#include <errno.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "boot/bootloader_commands.h"
#include "link/tsl_rs.h"

namespace corvane::bench {
namespace {

constexpr int kReplyTimeoutMs = 500;  // what the firmware update allows cmdLoadChunk
constexpr int kInterByteTimeoutMs = 200;

// The 32 data bytes of chunk `chunk`: any fixed pattern serves.
std::array<uint8_t, 32> ChunkData(uint8_t chunk) {
  std::array<uint8_t, 32> data{};
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(chunk * 7 + i * 13);
  return data;
}

// The last byte of a frame brings the sum of all its bytes to 0 modulo 256, so adding up the whole
// reply, checksum included, checks it.
void CheckAck(const uint8_t* reply) {
  unsigned sum = 0;
  for (size_t i = 0; i < kAckFrameSize; ++i) sum += reply[i];
  if (reply[0] != kAckFrameSize || reply[4] != cmdLoadChunk || (sum & 0xFF) != 0) {
    throw std::runtime_error("the emulator did not acknowledge cmdLoadChunk");
  }
}

int64_t MonotonicMs() {
  return WallNs() / 1000000;
}

void SleepOneMs() {
  // An interrupted nanosleep stores the remaining time in `left`, so the loop sleeps only the
  // rest.
  timespec left{0, 1000000};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// One byte, if one has arrived: the read that returns at once.
bool ReadOne(int fd, uint8_t& byte) {
  // End of file and errors other than an interruption also give false; the caller then takes them
  // for silence and runs into its deadline.
  for (;;) {
    const ssize_t n = ::read(fd, &byte, 1);
    if (n == 1) return true;
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

}  // namespace

LoadChunkFrame MakeLoadChunkFrame(uint8_t chunk, std::span<const uint8_t, 32> data) {
  LoadChunkFrame frame{};
  frame[0] = static_cast<uint8_t>(kLoadChunkFrameSize);
  frame[1] = BootloaderAddress;
  frame[2] = 1;
  frame[3] = 0;
  frame[4] = cmdLoadChunk;
  frame[5] = chunk;
  std::copy(data.begin(), data.end(), frame.begin() + 6);
  unsigned sum = 0;
  for (size_t i = 0; i + 1 < frame.size(); ++i) sum += frame[i];
  // A sum of 0x1FB leaves 0xFB and gives 0x05; a sum ending in 0x00 gives 0x100, which the cast
  // turns into 0.
  frame.back() = static_cast<uint8_t>(0x100 - (sum & 0xFF));
  return frame;
}

void FloorVariant::Exchange(uint8_t chunk, std::span<const uint8_t, 32> data) {
  const LoadChunkFrame frame = MakeLoadChunkFrame(chunk, data);
  Line().Write(frame.data(), frame.size());
  std::array<uint8_t, 256> reply;
  if (!Line().ReadFrame(reply, kReplyTimeoutMs)) {
    throw std::runtime_error("floor: no reply from the emulator");
  }
  CheckAck(reply.data());
}

void BlindSleepVariant::Exchange(uint8_t chunk, std::span<const uint8_t, 32> data) {
  const LoadChunkFrame frame = MakeLoadChunkFrame(chunk, data);
  Line().Write(frame.data(), frame.size());
  const int fd = Line().Fd();
  uint8_t reply[kAckFrameSize];
  const int64_t deadline = MonotonicMs() + kReplyTimeoutMs;
  for (;;) {
    if (ReadOne(fd, reply[0])) break;
    if (MonotonicMs() > deadline) throw std::runtime_error("blind-sleep: no reply");
    SleepOneMs();
  }
  for (size_t i = 1; i < kAckFrameSize; ++i) {
    // Each later byte gets a fresh 200 ms, so a slow reply is refused for a gap, not for its total
    // length.
    const int64_t byteDeadline = MonotonicMs() + kInterByteTimeoutMs;
    while (!ReadOne(fd, reply[i])) {
      if (MonotonicMs() > byteDeadline) throw std::runtime_error("blind-sleep: reply cut short");
    }
  }
  CheckAck(reply);
}

void CorvaneVariant::Open() {
  link_.SetActive(true);
  if (!link_.Opened) throw std::runtime_error("corvane: the link did not open the port");
}

void CorvaneVariant::Close() {
  link_.SetActive(false);
}

void CorvaneVariant::Exchange(uint8_t chunk, std::span<const uint8_t, 32> data) {
  link_.ReplyTimeout = kReplyTimeoutMs;
  link_.BeginRequest(BootloaderAddress, cmdLoadChunk);
  link_.PutByte(chunk);
  for (uint8_t b : data) link_.PutByte(b);
  link_.Transact();
  // Done once per object, on its first exchange, so that later timings do not carry the cost of
  // the comparison.
  if (!checked_) {
    // The comparison is only fair if Corvane sends exactly what the raw loops send.
    const LoadChunkFrame expected = MakeLoadChunkFrame(chunk, data);
    if (!std::equal(expected.begin(), expected.end(), link_.RequestBuffer.begin())) {
      throw std::runtime_error("corvane: the request differs from the raw loops' frame");
    }
    checked_ = true;
  }
  CheckAck(link_.ReplyBuffer.data());
}

void RunBlock(ExchangeVariant& variant, int count, Samples& samples) {
  variant.Open();
  // Reserved before the clocks start, so that push_back does not reallocate between the timed
  // exchanges.
  samples.wallNs.reserve(samples.wallNs.size() + static_cast<size_t>(count));
  std::array<std::array<uint8_t, 32>, 64> chunks;
  for (size_t c = 0; c < chunks.size(); ++c) chunks[c] = ChunkData(static_cast<uint8_t>(c));
  const int64_t cpu0 = CpuNs();
  const int64_t wall0 = WallNs();
  for (int i = 0; i < count; ++i) {
    const uint8_t chunk = static_cast<uint8_t>(i % 64);
    const int64_t t0 = WallNs();
    variant.Exchange(chunk, chunks[chunk]);
    samples.wallNs.push_back(WallNs() - t0);
  }
  samples.blockWallNs += WallNs() - wall0;
  samples.cpuNs += CpuNs() - cpu0;
  variant.Close();
}

}  // namespace corvane::bench

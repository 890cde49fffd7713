// The emulator's device logic in-process: framing, refusals, faults and timing, directly and
// on the fake serial line under the fake clock.
#include <gtest/gtest.h>

#include <numeric>

#include "base/texts.h"
#include "device/sample_settings.h"
#include "device/sim_device.h"
#include "link/link_error.h"
#include "support/link_error_text.h"
#include "support/link_fixture.h"

namespace corvane::testing {
namespace {

using sim::FaultKind;
using sim::SimConfig;
using sim::SimDevice;
using sim::SimOutput;
using Bytes = std::vector<uint8_t>;

Bytes Request(Bytes body, uint8_t address = 253) {
  // The header goes in front of the body, not the body behind a 4-byte header: GCC 12 takes
  // the latter for a write past the header's end (-Warray-bounds).
  Bytes frame = std::move(body);
  frame.insert(frame.begin(), {0, address, 1, 0});
  frame[0] = static_cast<uint8_t>(frame.size() + 1);
  const unsigned sum = std::accumulate(frame.begin(), frame.end(), 0u);
  frame.push_back(static_cast<uint8_t>(0x100 - (sum & 0xFF)));
  return frame;
}

Bytes Reply(uint8_t command, Bytes payload = {}) {
  return ReplyFrame(command, payload);
}

Bytes LongBytes(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct DeviceFixture {
  explicit DeviceFixture(SimConfig config = {}) : device(std::move(config)) {
    device.Trace().SetSink(trace.Sink());
  }
  // The bytes sent back for one request, or nullopt when the device stays silent.
  std::optional<Bytes> Ask(const Bytes& request, uint64_t nowUs = 1000000) {
    auto out = device.Receive(request, nowUs);
    if (out.empty()) return std::nullopt;
    EXPECT_EQ(out.size(), 1u);
    return out[0].bytes;
  }
  sim::TraceLines trace;
  SimDevice device;
};

TEST(SimFaultSpec, ParsesEveryPart) {
  std::string error;
  auto spec = sim::ParseFaultSpec("stall:cmd=0x14:skip=2:count=0:ms=250", error);
  ASSERT_TRUE(spec) << error;
  EXPECT_EQ(spec->kind, FaultKind::Stall);
  EXPECT_EQ(spec->command, 20);
  EXPECT_EQ(spec->skip, 2u);
  EXPECT_EQ(spec->count, 0u);
  EXPECT_EQ(spec->ms, 250u);
  spec = sim::ParseFaultSpec("status:cmd=20:value=3", error);
  ASSERT_TRUE(spec) << error;
  EXPECT_EQ(spec->value, 3);
  EXPECT_EQ(spec->skip, 0u);
  EXPECT_EQ(spec->count, 1u);
  // A corrupt fault changes the lowest bit unless told which bits.
  spec = sim::ParseFaultSpec("corrupt:cmd=4", error);
  ASSERT_TRUE(spec) << error;
  EXPECT_EQ(spec->kind, FaultKind::Corrupt);
  EXPECT_EQ(spec->value, 1);
  spec = sim::ParseFaultSpec("corrupt:cmd=4:value=0x80", error);
  ASSERT_TRUE(spec) << error;
  EXPECT_EQ(spec->value, 0x80);
}

// Each kind takes its own default for what it uses of value= and ms=.
TEST(SimFaultSpec, KindsTakeTheirDefaults) {
  const struct {
    const char* text;
    FaultKind kind;
    uint8_t value;
    uint32_t ms;
  } cases[] = {
      {"stall:cmd=5", FaultKind::Stall, 0, 500},
      {"late:cmd=5", FaultKind::Late, 0, 300},
      {"late:cmd=5:ms=150", FaultKind::Late, 0, 150},
      {"late:cmd=1:ms=0", FaultKind::Late, 0, 0},
      {"short:cmd=5", FaultKind::Short, 0, 0},
      {"short:cmd=5:value=31", FaultKind::Short, 31, 0},
      {"duplicate:cmd=10", FaultKind::Duplicate, 0, 0},
      {"duplicate:cmd=10:ms=40", FaultKind::Duplicate, 0, 40},
      {"overrun:cmd=7", FaultKind::Overrun, 255, 0},
      {"overrun:cmd=7:value=3", FaultKind::Overrun, 3, 0},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto spec = sim::ParseFaultSpec(c.text, error);
    ASSERT_TRUE(spec) << c.text << ": " << error;
    EXPECT_EQ(spec->kind, c.kind) << c.text;
    EXPECT_EQ(spec->value, c.value) << c.text;
    EXPECT_EQ(spec->ms, c.ms) << c.text;
  }
}

TEST(SimFaultSpec, RefusesMistakesWithAReason) {
  const struct {
    const char* text;
    const char* reason;
  } cases[] = {
      {"loud:cmd=1", "unknown fault kind"},
      {"silent", "cmd=C is missing"},
      {"silent:cmd=256", "cmd= needs a whole number from 0 to 255"},
      {"silent:cmd=1:skip=-1", "skip= needs"},
      {"silent:cmd=1:count=", "count= needs"},
      {"silent:cmd=1:every=2", "unknown part"},
      {"status:cmd=20", "needs value=V"},
      {"status:cmd=5:value=1", "cmd=20"},
      {"busy:cmd=5:value=1", "value= belongs to status, corrupt, short and overrun faults"},
      {"late:cmd=5:value=1", "value= belongs to"},
      {"duplicate:cmd=5:value=1", "value= belongs to"},
      {"busy:cmd=5:ms=10", "ms= belongs to stall, late and duplicate faults"},
      {"short:cmd=5:ms=10", "ms= belongs to"},
      {"overrun:cmd=7:ms=10", "ms= belongs to"},
      {"stall:cmd=5:ms=600001", "ms= needs"},
      {"late:cmd=5:ms=600001", "ms= needs"},
      {"short:cmd=5:value=256", "value= needs"},
      {"corrupt:cmd=4:value=0", "other than 0"},
      {"overrun:cmd=7:value=0", "other than 0"},
      {"overrun:cmd=4", "cmdStoreRegion, cmd=7"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(sim::ParseFaultSpec(c.text, error)) << c.text;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << ": " << error;
  }
}

TEST(SimFaultPlan, SkipAndCountSelectTheRequests) {
  sim::FaultPlan plan(
      {{FaultKind::Busy, 5, 2, 2}, {FaultKind::Silent, 5, 0, 0}, {FaultKind::Runt, 1, 1, 1}});
  // Command 5: the busy fault acts on the 3rd and 4th request, the silent one on the rest
  // (the first fault given wins where both act).
  std::vector<FaultKind> seen;
  for (int i = 0; i < 6; ++i) seen.push_back(plan.Next(5)->kind);
  EXPECT_EQ(seen, (std::vector<FaultKind>{FaultKind::Silent, FaultKind::Silent, FaultKind::Busy,
                                          FaultKind::Busy, FaultKind::Silent, FaultKind::Silent}));
  EXPECT_FALSE(plan.Next(1));
  EXPECT_EQ(plan.Next(1)->kind, FaultKind::Runt);
  EXPECT_FALSE(plan.Next(1));
  EXPECT_FALSE(plan.Next(2));
}

TEST(SimDevice, ConnectAnswersTypeAndVersion) {
  SimConfig config;
  config.type = 5;
  config.version = 0x0102;
  DeviceFixture f(config);
  EXPECT_EQ(f.Ask({0x06, 0xFD, 0x01, 0x00, 0x01, 0xFB}), Reply(1, {0x05, 0x02, 0x01}));
  EXPECT_TRUE(f.trace.Has("RX 06 FD 01 00 01 FB"));
}

TEST(SimDevice, FramesARealDeviceWouldNotAnswerGetNoReply) {
  Bytes badChecksum = Request({1});
  badChecksum.back() ^= 1;
  Bytes wrongWord = Request({1});
  wrongWord[2] = 0;
  wrongWord.back() = static_cast<uint8_t>(wrongWord.back() + 1);
  const struct {
    Bytes frame;
    const char* trace;
  } cases[] = {
      {badChecksum, "wrong checksum"},
      {{0x05, 0xFD, 0x01, 0x00, 0xFD}, "length byte 5 is below 6"},
      {Request({1}, 252), "addressed to 252"},
      {Request({1}, 0), "addressed to 0"},
      {wrongWord, "not 01 00"},
      {Request({1, 0}), "cmdConnect carries 1 payload bytes, expects 0"},
      {Request({10, 0}), "cmdLoadChunk carries 1 payload bytes"},
      {Request({4, 0, 0, 0, 0}), "cmdPutBuffer needs"},
      {Request({4, 0, 0, 2, 0, 7}), "cmdPutBuffer needs"},
      {Request({4, 0, 0, 33, 0}), "cmdPutBuffer needs"},
      {Request({99}), "no command 99"},
      {Request({5, 128, 0}), "cmdReadBlock 128 is beyond"},
  };
  for (const auto& c : cases) {
    DeviceFixture f;
    EXPECT_FALSE(f.Ask(c.frame)) << c.trace;
    EXPECT_TRUE(f.trace.Has(c.trace)) << c.trace;
    // The device is not confused by what it refused.
    EXPECT_TRUE(f.Ask(Request({1}), 1000001)) << c.trace;
  }
}

TEST(SimDevice, RequestsAreCutFromTheByteStream) {
  DeviceFixture f;
  const Bytes both = Cat(Request({1}), Request({5, 1, 0}));
  // Split inside the second frame: the first is answered at once, the second when complete.
  auto out = f.device.Receive(std::span(both).first(9), 1000);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].bytes[4], 1);
  out = f.device.Receive(std::span(both).subspan(9), 2000);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].bytes.size(), 38u);
  // The rest of a request that stops coming is dropped when the next one arrives later.
  EXPECT_TRUE(f.device.Receive(std::span(both).first(3), 10000).empty());
  out = f.device.Receive(Request({1}), 10000 + SimDevice::kStaleRequestUs + 1);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].bytes[4], 1);
  EXPECT_TRUE(f.trace.Has("dropped: the rest of this request never came"));
}

TEST(SimDevice, TimingOfRepliesAndTheResetSilence) {
  SimConfig config;
  config.replyDelayUs = 250;
  config.flashTiming = true;
  config.resetSilenceMs = 3000;
  SimDevice device(config);
  auto delayOf = [&](const Bytes& request, uint64_t now) {
    auto out = device.Receive(request, now);
    return out.empty() ? -1 : static_cast<int64_t>(out[0].delayUs);
  };
  EXPECT_EQ(delayOf(Request({1}), 0), 250);
  EXPECT_EQ(delayOf(Request(Cat({2}, LongBytes(0x1D000000))), 0), 250 + 16000);
  EXPECT_EQ(delayOf(Request(Cat({20}, LongBytes(0x1D000000))), 0), 250 + 8400);
  // A refused erase does no work and takes no time.
  EXPECT_EQ(delayOf(Request(Cat({2}, LongBytes(0x1D000010))), 0), 250);
  const uint64_t reset = 5000000;
  EXPECT_EQ(delayOf(Request({6}), reset), 250);
  EXPECT_EQ(delayOf(Request({1}), reset + 250 + 2999000), -1);
  EXPECT_EQ(delayOf(Request({1}), reset + 250 + 3000000), 250);
}

TEST(SimDevice, FaultsShapeTheReply) {
  constexpr uint32_t kDelay = 40;
  const Bytes normal = Reply(1, {1, 0, 1});
  const Bytes block1 = Request({5, 1, 0});
  const auto sample = sim::SampleSettings();
  // What the line is asked to do; a late output or a reply's second copy waits on its own.
  struct Sent {
    Bytes bytes = {};
    uint32_t delayUs = kDelay;
    uint32_t stallMs = 0;
    std::optional<uint32_t> deferMs = std::nullopt;
    bool hangup = false;
  };
  const struct {
    sim::FaultSpec fault;
    std::vector<Sent> sent;
    Bytes request = Request({1});
  } cases[] = {
      {.fault = {FaultKind::Silent, 1}, .sent = {}},
      {.fault = {FaultKind::Checksum, 1},
       .sent = {{.bytes = {0x09, 0xFD, 1, 0, 1, 1, 0, 1, 0xF7}}}},
      {.fault = {FaultKind::Header, 1}, .sent = {{.bytes = {0x09, 0, 0, 0, 1, 1, 0, 1, 0xF4}}}},
      {.fault = {FaultKind::Busy, 1}, .sent = {{.bytes = Reply(255)}}},
      {.fault = {FaultKind::Runt, 1}, .sent = {{.bytes = {0x05, 0xFD, 1, 0, 1, 1, 0, 1, 0xF6}}}},
      {.fault = {FaultKind::Stall, 1, 0, 1, 0, 700}, .sent = {{.bytes = normal, .stallMs = 700}}},
      {.fault = {FaultKind::Hangup, 1}, .sent = {{.hangup = true}}},
      // The reply delay still counts before a late reply's own lateness.
      {.fault = {FaultKind::Late, 1, 0, 1, 0, 300}, .sent = {{.bytes = normal, .deferMs = 300}}},
      {.fault = {FaultKind::Late, 1, 0, 1, 0, 0}, .sent = {{.bytes = normal, .deferMs = 0}}},
      {.fault = {FaultKind::Short, 1, 0, 1, 2}, .sent = {{.bytes = Reply(1, {1, 0})}}},
      {.fault = {FaultKind::Short, 1, 0, 1, 0}, .sent = {{.bytes = Reply(1)}}},
      // Never more than the reply holds.
      {.fault = {FaultKind::Short, 1, 0, 1, 4}, .sent = {{.bytes = normal}}},
      {.fault = {FaultKind::Short, 5, 0, 1, 7},
       .sent = {{.bytes = Reply(5, Bytes(sample.begin() + 32, sample.begin() + 39))}},
       .request = block1},
      // The copy is timed from the first reply, which keeps the reply delay.
      {.fault = {FaultKind::Duplicate, 1, 0, 1, 0, 0},
       .sent = {{.bytes = normal}, {.bytes = normal, .delayUs = 0, .deferMs = 0}}},
      {.fault = {FaultKind::Duplicate, 5, 0, 1, 0, 250},
       .sent = {{.bytes = Reply(5, Bytes(sample.begin() + 32, sample.begin() + 64))},
                {.bytes = Reply(5, Bytes(sample.begin() + 32, sample.begin() + 64)),
                 .delayUs = 0,
                 .deferMs = 250}},
       .request = block1},
  };
  for (const auto& c : cases) {
    const std::string name(sim::FaultName(c.fault.kind));
    SCOPED_TRACE(name + " on command " + std::to_string(c.fault.command));
    SimConfig config;
    config.replyDelayUs = kDelay;
    const Bytes answer = SimDevice(config).Receive(c.request, 0).at(0).bytes;
    config.faults = {c.fault};
    DeviceFixture f(config);
    const auto out = f.device.Receive(c.request, 0);
    ASSERT_EQ(out.size(), c.sent.size());
    for (size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(out[i].bytes, c.sent[i].bytes) << "output " << i;
      EXPECT_EQ(out[i].delayUs, c.sent[i].delayUs) << "output " << i;
      EXPECT_EQ(out[i].stallMs, c.sent[i].stallMs) << "output " << i;
      EXPECT_EQ(out[i].deferMs, c.sent[i].deferMs) << "output " << i;
      EXPECT_EQ(out[i].hangup, c.sent[i].hangup) << "output " << i;
    }
    EXPECT_TRUE(f.trace.Has("fault " + name + " on command " + std::to_string(c.fault.command)));
    // count=1: the next request is answered normally.
    if (c.sent.empty() || !c.sent[0].hangup) {
      const auto next = f.device.Receive(c.request, 1);
      ASSERT_EQ(next.size(), 1u);
      EXPECT_EQ(next[0].bytes, answer);
      EXPECT_FALSE(next[0].deferMs);
    }
  }
}

// A store that runs past its region: the region holds what was sent, the bytes right behind
// it are inverted up to the end of the memory, nothing else changes, and the reply does not
// tell.
TEST(SimDevice, OverrunFaultInvertsTheBytesBehindTheRegion) {
  const struct {
    uint16_t offset, length;
    uint8_t overrun;
    size_t changedFrom, changedTo;  // the bytes inverted, besides the region itself
  } cases[] = {
      {256, 512, 255, 768, 768 + 255}, {0, 20, 3, 20, 23},
      {3072, 1020, 255, 4092, 4096},  // clipped at the end of the memory
      {4000, 96, 255, 4096, 4096},    // the region ends the memory: nothing behind it
      {4090, 7, 255, 4096, 4096},     // refused: nothing stored, nothing to run past
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + ", " + std::to_string(c.length) + " overrun " +
                 std::to_string(c.overrun));
    SimConfig config;
    config.faults = {{FaultKind::Overrun, 7, 0, 1, c.overrun}};
    DeviceFixture f(config);
    const Bytes before = f.device.BootloaderModel()->Settings();
    for (uint16_t piece = 0; piece * 32 < c.length; ++piece) {
      const uint16_t size = static_cast<uint16_t>(std::min(32, c.length - piece * 32));
      ASSERT_TRUE(f.Ask(Request(Cat(
          {4, static_cast<uint8_t>(piece), 0, static_cast<uint8_t>(size), 0}, Bytes(size, 0x3C)))));
    }
    EXPECT_EQ(f.Ask(Request({7, static_cast<uint8_t>(c.offset), static_cast<uint8_t>(c.offset >> 8),
                             static_cast<uint8_t>(c.length), static_cast<uint8_t>(c.length >> 8)})),
              Reply(7));
    const bool refused = c.offset + c.length > 4096;
    const auto& after = f.device.BootloaderModel()->Settings();
    for (size_t i = 0; i < after.size(); ++i) {
      uint8_t want = before[i];
      if (!refused && i >= c.offset && i < size_t{c.offset} + c.length) want = 0x3C;
      if (i >= c.changedFrom && i < c.changedTo) want = static_cast<uint8_t>(before[i] ^ 0xFF);
      ASSERT_EQ(after[i], want) << "byte " << i;
    }
    EXPECT_TRUE(f.trace.Has("fault overrun on command 7"));
  }
}

// Another device comes back after the restart that cmdReset causes: cmdConnect answers the
// type and version given for it, each falling back to the first device's when not given.
TEST(SimDevice, AnotherDeviceAnswersAfterTheReset) {
  const struct {
    std::optional<uint8_t> type;
    std::optional<uint16_t> version;
    Bytes after;
  } cases[] = {
      {std::nullopt, std::nullopt, Reply(1, {5, 0x02, 0x01})},
      {7, std::nullopt, Reply(1, {7, 0x02, 0x01})},
      {std::nullopt, 0x0300, Reply(1, {5, 0x00, 0x03})},
      {0, 0xFFFF, Reply(1, {0, 0xFF, 0xFF})},
  };
  for (const auto& c : cases) {
    SimConfig config;
    config.type = 5;
    config.version = 0x0102;
    config.typeAfterReset = c.type;
    config.versionAfterReset = c.version;
    DeviceFixture f(config);
    EXPECT_EQ(f.Ask(Request({1})), Reply(1, {5, 0x02, 0x01}));
    ASSERT_TRUE(f.Ask(Request({6})));
    EXPECT_EQ(f.Ask(Request({1})), c.after);
    // And so on after further restarts.
    ASSERT_TRUE(f.Ask(Request({6})));
    EXPECT_EQ(f.Ask(Request({1})), c.after);
  }
}

TEST(SimDevice, StatusFaultAnswersWithoutProgramming) {
  SimConfig config;
  config.faults = {{FaultKind::Status, 20, 0, 1, 3}};
  DeviceFixture f(config);
  const Bytes program = Request(Cat({20}, LongBytes(0x1D000000)));
  ASSERT_TRUE(f.Ask(Request(Cat({10, 0}, Bytes(32, 0x11)))));
  EXPECT_EQ(f.Ask(program), Reply(20, {3}));
  EXPECT_EQ(f.device.BootloaderModel()->Flash()[0], 0xFF);
  // The row buffer survives, so the host's repeat of the command programs it.
  EXPECT_EQ(f.Ask(program), Reply(20, {0}));
  EXPECT_EQ(f.device.BootloaderModel()->Flash()[0], 0x11);
}

TEST(SimDevice, FirmwareUpdateClosingStoreWritesExactlyTheBytesSent) {
  DeviceFixture f;
  const auto before = f.device.BootloaderModel()->Settings();
  Bytes header(20);
  for (int i = 0; i < 20; ++i) header[i] = static_cast<uint8_t>(0x40 + i);
  ASSERT_TRUE(f.Ask(Request(Cat({4, 0, 0, 20, 0}, header))));
  ASSERT_TRUE(f.Ask(Request({7, 0, 0, 20, 0})));
  const auto& after = f.device.BootloaderModel()->Settings();
  EXPECT_TRUE(std::equal(header.begin(), header.end(), after.begin()));
  EXPECT_TRUE(std::equal(after.begin() + 20, after.end(), before.begin() + 20));
}

// The first start of the firmware that an update loaded: only a reset after the update's mark
// (00 55 FF AA in bytes 16 to 19) starts it, and only the options given change the settings.
TEST(SimDevice, TheUpdatedFirmwareStartsWithWhatItsOptionsSay) {
  const Bytes mark = Cat(Bytes(16, 0x33), {0x00, 0x55, 0xFF, 0xAA});
  const struct {
    const char* what;
    bool marked, resets;
    std::optional<uint16_t> layout;
  } cases[] = {
      {"a plain restart", false, true, 0x0777},
      {"no option", true, false, std::nullopt},
      {"settings reset", true, true, std::nullopt},
      {"another layout", true, false, 0x0777},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SimConfig config;
    config.resetsSettings = c.resets;
    config.layoutAfterUpdate = c.layout;
    DeviceFixture f(config);
    const auto before = f.device.BootloaderModel()->Settings();
    if (c.marked) {
      ASSERT_TRUE(f.Ask(Request(Cat({4, 0, 0, 20, 0}, mark))));
      ASSERT_TRUE(f.Ask(Request({7, 0, 0, 20, 0})));
    }
    const auto out = f.device.Receive(Request({6}), 1000000);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(out[0].restart);
    const auto after = f.device.BootloaderModel()->Settings();
    const bool changes = c.marked && (c.resets || c.layout);
    // The mark is cleared by a firmware that starts anew; it is left where nothing happens.
    EXPECT_EQ(after[16], c.marked ? 0x00 : before[16]);
    EXPECT_EQ(after[17], !c.marked ? before[17] : changes ? 0x00 : 0x55);
    const uint16_t layout = after[32 + 60] | after[32 + 61] << 8;
    EXPECT_EQ(layout, c.marked && c.layout ? *c.layout : sim::kSampleLayoutVersion);
    for (const auto& region : sim::kSampleRegions) {
      const bool cleared = c.marked && c.resets;
      for (size_t i = region.offset; i < region.offset + region.size; ++i) {
        const bool tail = i + 4 >= region.offset + region.size;
        ASSERT_EQ(after[i], cleared && !tail ? 0 : before[i]) << "byte " << i;
      }
    }
  }
}

TEST(SimDevice, CorruptFaultStoresTheLastByteChanged) {
  SimConfig config;
  config.faults = {{FaultKind::Corrupt, 4, 1, 1, 0x21}};
  DeviceFixture f(config);
  const Bytes piece = Cat({4, 0, 0, 4, 0}, {1, 2, 3, 4});
  EXPECT_EQ(f.Ask(Request(piece)), Reply(4));
  ASSERT_TRUE(f.Ask(Request({7, 0, 1, 4, 0})));
  EXPECT_EQ(f.Ask(Request(piece)), Reply(4));  // the reply does not tell
  ASSERT_TRUE(f.Ask(Request({7, 4, 1, 4, 0})));
  const auto& memory = f.device.BootloaderModel()->Settings();
  EXPECT_EQ(Bytes(memory.begin() + 256, memory.begin() + 264),
            (Bytes{1, 2, 3, 4, 1, 2, 3, 4 ^ 0x21}));
}

TEST(SimDevice, SampleSettingsCarryARegionTable) {
  const auto memory = sim::SampleSettings();
  ASSERT_EQ(memory.size(), 4096u);
  const uint8_t* table = memory.data() + 32;
  const uint32_t count = table[0] | table[1] << 8 | table[2] << 16 | table[3] << 24;
  ASSERT_EQ(count, std::size(sim::kSampleRegions));
  for (uint32_t i = 1; i <= count; ++i) {
    const uint16_t offset = table[4 * i] | table[4 * i + 1] << 8;
    const uint16_t size = table[4 * i + 2] | table[4 * i + 3] << 8;
    EXPECT_GE(offset, 100) << "region " << i << " overlaps the table";
    EXPECT_LE(offset + size, 4096) << "region " << i;
    EXPECT_EQ(memory[offset], i << 4);
    EXPECT_EQ(memory[offset + size - 1], (i << 4) | ((size - 1) & 0x0F));
  }
  EXPECT_EQ(table[60] | table[61] << 8, sim::kSampleLayoutVersion);
}

// The emulator as the far end of the fake serial line: the link's timing rules meet the
// device's reply timing under the fake clock, with no real waiting. The fake line queues
// replies in order, so a late reply or a second copy (deferMs) cannot pass a later one here;
// their order is tested on a pseudo-terminal (sim_reply_order_test.cpp).
struct FakeLineSim : LinkFixture {
  explicit FakeLineSim(SimConfig config) : device(std::move(config)) {
    line.SetResponder([this](const Bytes& written, FakeLine& l) {
      for (const SimOutput& out : device.Receive(written, clock.NowMs() * 1000)) {
        if (out.hangup || out.bytes.empty()) continue;
        const uint64_t delayMs = (out.delayUs + 999) / 1000;
        if (out.stallMs == 0) {
          l.Reply(out.bytes, delayMs);
        } else {
          l.Reply({out.bytes[0]}, delayMs);
          l.Reply(Bytes(out.bytes.begin() + 1, out.bytes.end()), delayMs + out.stallMs);
        }
      }
    });
  }
  std::string Outcome(const std::function<void()>& exchange) {
    return LinkErrorText(exchange, "ok");
  }
  SimDevice device;
};

TEST(SimOnFakeLine, ReplyDelayAgainstTheReplyBudget) {
  SimConfig config;
  config.replyDelayUs = 150000;
  FakeLineSim f(config);
  f.link->ReplyTimeout = 100;
  f.link->BeginRequest(253, 1);
  EXPECT_EQ(f.Outcome([&] { f.link->TransactOnce(); }), std::string(text::kNoLink));
  f.link->ReplyTimeout = 200;
  f.link->BeginRequest(253, 1);
  EXPECT_EQ(f.Outcome([&] { f.link->TransactOnce(); }), "ok");
}

TEST(SimOnFakeLine, StallLongerThanTheInterByteTimeoutBreaksTheReply) {
  SimConfig config;
  config.faults = {{FaultKind::Stall, 5, 0, 1, 0, 250}, {FaultKind::Stall, 5, 1, 1, 0, 150}};
  FakeLineSim f(config);
  f.link->BeginRequest(253, 5);
  f.link->PutWord(1);
  EXPECT_EQ(f.Outcome([&] { f.link->TransactOnce(); }), std::string(text::kInterByteTimeout));
  // The stalled reply's tail arrives late; the next request's purge drops it.
  f.clock.Advance(100);
  f.link->BeginRequest(253, 5);
  f.link->PutWord(1);
  EXPECT_EQ(f.Outcome([&] { f.link->TransactOnce(); }), "ok");
  EXPECT_EQ(f.link->GetByte(), 0x04);  // RegionCount of the sample table
}

TEST(SimOnFakeLine, ResetSilenceOutlastsTheConnectionAttempts) {
  SimConfig config;
  config.resetSilenceMs = 2000;
  FakeLineSim f(config);
  f.link->ReplyTimeout = 500;
  f.link->SendCommand(253, 6);
  f.link->ReplyTimeout = 100;
  f.link->BeginRequest(253, 1);
  EXPECT_EQ(f.Outcome([&] { f.link->Transact(); }), std::string(text::kNoLink));
  f.clock.Advance(2000);
  f.link->BeginRequest(253, 1);
  EXPECT_EQ(f.Outcome([&] { f.link->Transact(); }), "ok");
}

}  // namespace
}  // namespace corvane::testing

// Replies that do not hold the line up, served in-process on a pseudo-terminal: a late reply
// and a reply's second copy wait on their own while later requests are answered, and go out
// between or after those replies, as from a device that answers a retried request twice.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "device/device_server.h"
#include "device/sample_settings.h"
#include "integration/sim_raw_host.h"

namespace corvane::testing {
namespace {

using sim::FaultKind;
using sim::FaultSpec;
using sim::SimConfig;
using sim::SimThread;
using Bytes = std::vector<uint8_t>;

const Bytes kConnect = RawHost::Frame(1);
const Bytes kConnected = RawHost::Frame(1, {1, 0x00, 0x01});

Bytes ReadBlock(uint8_t block) {
  return RawHost::Frame(5, {block, 0});
}
Bytes Block(uint8_t block) {
  const auto memory = sim::SampleSettings();
  return RawHost::Frame(5, Bytes(memory.begin() + block * 32, memory.begin() + block * 32 + 32));
}

// Waits for the trace to show `text`; false when it has not within a generous budget.
bool WaitForTrace(const sim::TraceLines& trace, const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!trace.Has(text)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The requests are written in one go, so the emulator takes them together; the replies whose
// order is checked are due at least a second apart, far more than a busy machine delays them.
TEST(SimReplyOrder, ScheduledRepliesGoOutBetweenLaterOnes) {
  const struct {
    const char* what;
    std::vector<FaultSpec> faults;
    std::vector<Bytes> requests;
    std::vector<Bytes> replies;
  } cases[] = {
      {"a late reply comes after the reply to the next request",
       {{FaultKind::Late, 5, 0, 1, 0, 1000}},
       {ReadBlock(1), kConnect},
       {kConnected, Block(1)}},
      {"a retried request is answered twice: the retry at once, the first late",
       {{FaultKind::Late, 5, 0, 1, 0, 1000}},
       {ReadBlock(1), ReadBlock(1), kConnect},
       {Block(1), kConnected, Block(1)}},
      {"late replies go out in the order they are due, not the order they were made",
       {{FaultKind::Late, 5, 0, 1, 0, 2500}, {FaultKind::Late, 1, 0, 1, 0, 1000}},
       {ReadBlock(1), kConnect, ReadBlock(2)},
       {Block(2), kConnected, Block(1)}},
      {"a copy due at once goes out before the next reply",
       {{FaultKind::Duplicate, 5, 0, 1, 0, 0}},
       {ReadBlock(1), kConnect},
       {Block(1), Block(1), kConnected}},
      {"a later copy comes after the next reply",
       {{FaultKind::Duplicate, 5, 0, 1, 0, 1000}},
       {ReadBlock(1), kConnect},
       {Block(1), kConnected, Block(1)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SimConfig config;
    config.faults = c.faults;
    SimThread sim(config);
    RawHost host(sim.Path());
    host.Write(c.requests);
    EXPECT_EQ(host.ReadFrames(c.replies.size()), c.replies);
    // Nothing else was sent before the next reply.
    host.Write({kConnect});
    EXPECT_EQ(host.ReadFrame(), kConnected);
  }
}

// A reply still waiting when the line goes is never sent, and the trace says so.
TEST(SimReplyOrder, ScheduledRepliesOfALineThatWentAreDropped) {
  const struct {
    std::vector<FaultSpec> faults;
    sim::DeviceServer::End end;
    const char* note;
  } cases[] = {
      {{{FaultKind::Late, 5, 0, 1, 0, 60000}, {FaultKind::Hangup, 1}},
       sim::DeviceServer::End::HungUp,
       "late reply to command 5 not sent: the line was hung up"},
      {{{FaultKind::Duplicate, 5, 0, 1, 0, 60000}, {FaultKind::Hangup, 1}},
       sim::DeviceServer::End::HungUp,
       "second copy of the reply to command 5 not sent: the line was hung up"},
      {{{FaultKind::Late, 5, 0, 1, 0, 60000}},
       sim::DeviceServer::End::Stopped,
       "late reply to command 5 not sent: the emulator stopped first"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    SimConfig config;
    config.faults = c.faults;
    SimThread sim(config);
    sim::TraceLines trace;
    sim.Device().Trace().SetSink(trace.Sink());
    RawHost host(sim.Path());
    host.Write({ReadBlock(1), kConnect});
    if (c.end == sim::DeviceServer::End::HungUp) {
      EXPECT_TRUE(WaitForTrace(trace, c.note));
    } else {
      EXPECT_EQ(host.ReadFrame(), kConnected);
    }
    EXPECT_EQ(sim.Stop(), c.end);
    EXPECT_TRUE(trace.Has(c.note));
  }
}

}  // namespace
}  // namespace corvane::testing

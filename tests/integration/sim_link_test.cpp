// The real link classes over the emulator's pseudo-terminal, the emulator served in-process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "base/texts.h"
#include "device/device_server.h"
#include "device/sample_settings.h"
#include "integration/sim_link_support.h"
#include "platform/serial_port.h"

namespace corvane::testing {
namespace {

using sim::FaultKind;
using sim::SimConfig;
using sim::SimThread;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kFlash = 0x1D000000;

// Members are built in this order and destroyed in reverse. `host` opens the path that `sim`
// provides, so it comes last and goes first; `trace` has to outlive `sim`, whose device writes to
// its sink.
struct SimOnPty {
  explicit SimOnPty(SimConfig config = {}) : sim(std::move(config)), host(sim.Path()) {
    sim.Device().Trace().SetSink(trace.Sink());
  }
  // A reference to the running device's memory, not a copy: a test that compares with an earlier
  // state must copy it before it sends anything.
  const std::vector<uint8_t>& Settings() { return sim.Device().BootloaderModel()->Settings(); }
  const std::vector<uint8_t>& Flash() { return sim.Device().BootloaderModel()->Flash(); }
  sim::TraceLines trace;
  SimThread sim;
  SimLink host;
};

TEST(SimLink, ConnectAnswersTheGivenTypeAndVersion) {
  SimConfig config;
  config.type = 5;
  config.version = 0x0102;
  SimOnPty f(config);
  EXPECT_EQ(f.host.Connect(), (std::pair<uint8_t, uint16_t>{5, 0x0102}));
}

TEST(SimLink, EveryBlockReadsBack) {
  SimOnPty f;
  const auto expected = sim::SampleSettings();
  // 128 blocks of 32 bytes make the 4096 of the settings. Block 128 would start at byte 4096, just
  // past the end, and gets no reply, which Transact reports as no link.
  for (uint16_t block = 0; block < 128; ++block) {
    const Bytes bytes = f.host.ReadBlock(block);
    ASSERT_TRUE(std::equal(bytes.begin(), bytes.end(), expected.begin() + block * 32))
        << "block " << block;
  }
  f.host.Request(5, SimLink::Words({128}));
  EXPECT_EQ(SimLink::Outcome([&] { f.host.link->Transact(); }), std::string(text::kNoLink));
}

TEST(SimLink, PreparePutStoreChangesExactlyTheNamedBytes) {
  SimOnPty f;
  const Bytes before = f.Settings();
  // Region 2 of the sample (256, 512 bytes): piece 2 and a short last piece are replaced.
  f.host.Prepare(256, 512);
  // The index counts pieces of 32 bytes within the region: piece 2 starts at 256 + 64 = 320, and
  // the seven bytes of piece 15 are 736 to 742. The store of 500 bytes ends at 755, behind both.
  // The bytes it covers but no Put sent must keep their old values.
  f.host.Put(2, Bytes(32, 0xA1));
  f.host.Put(15, Bytes(7, 0xB2));
  f.host.Store(256, 500);
  const Bytes& after = f.Settings();
  for (size_t i = 0; i < after.size(); ++i) {
    uint8_t want = before[i];
    if (i >= 256 + 64 && i < 256 + 96) want = 0xA1;
    if (i >= 256 + 480 && i < 256 + 487) want = 0xB2;
    ASSERT_EQ(after[i], want) << "byte " << i;
  }
  // What was stored reads back over the link.
  EXPECT_EQ(f.host.ReadBlock((256 + 64) / 32), Bytes(32, 0xA1));
}

TEST(SimLink, EraseChunksAndProgramWriteARow) {
  SimOnPty f;
  const Bytes row = PatternRow(3);
  f.host.link->ReplyTimeout = 800;
  f.host.Erase(kFlash + 16384);
  f.host.link->ReplyTimeout = 500;
  EXPECT_EQ(f.host.WriteRow(kFlash + 16384 + 3 * 2048, row), 0);
  // Stopped before the dump, so that the device is no longer being served while its flash is read.
  f.sim.Stop();
  const Bytes dump = f.sim.Device().FlashDump();
  // The dump ends with the last programmed row, not with the flash: row 3 of page 1 ends at 16384
  // + 4 * 2048 = 24576. What lies before the row, the first three rows of its page included, reads
  // 0xFF.
  ASSERT_EQ(dump.size(), 16384u + 4 * 2048);
  EXPECT_TRUE(std::equal(row.begin(), row.end(), dump.begin() + 16384 + 3 * 2048));
  EXPECT_TRUE(std::all_of(dump.begin(), dump.begin() + 16384 + 3 * 2048,
                          [](uint8_t b) { return b == 0xFF; }));
}

TEST(SimLink, RefusedFlashRequests) {
  SimOnPty f;
  f.host.link->ReplyTimeout = 800;
  EXPECT_EQ(f.host.WriteRow(kFlash, PatternRow(1)), 0);
  // A misaligned or out-of-range erase leaves the flash alone...
  f.host.Erase(kFlash + 0x100);
  // A refused erase is still answered, otherwise Erase would raise a link error here; the refusal
  // shows only in the trace and in the unchanged flash.
  EXPECT_TRUE(f.trace.Has("refused: cmdErasePage 0x1D000100 is not on a page boundary"));
  f.host.Erase(kFlash + 2 * 1024 * 1024);
  EXPECT_TRUE(f.trace.Has("refused: cmdErasePage 0x1D200000 is outside the flash"));
  EXPECT_EQ(f.Flash()[0], PatternRow(1)[0]);
  // ...so programming other data over the row finds it not erased.
  EXPECT_EQ(f.host.WriteRow(kFlash, PatternRow(2)), 3);
  // Status 1 stands for an address off a row boundary, 2 for one outside the flash and 3 for a row
  // not erased. kFlash - 2048 is aligned but lies before the start, so it gives 2.
  EXPECT_EQ(f.host.ProgramRow(kFlash + 0x20), 1);
  EXPECT_EQ(f.host.ProgramRow(kFlash + 2 * 1024 * 1024), 2);
  EXPECT_EQ(f.host.ProgramRow(0x9D000000), 2);  // a KSEG0 address, top bit not inverted
  EXPECT_EQ(f.host.ProgramRow(kFlash - 2048), 2);
  f.host.Erase(kFlash);
  // No chunks are sent again: the refused attempts left those of PatternRow(2) loaded, so byte 5
  // becomes 5 * 7 + 2 = 37.
  EXPECT_EQ(f.host.ProgramRow(kFlash), 0);
  EXPECT_EQ(f.Flash()[5], PatternRow(2)[5]);
}

TEST(SimLink, RegionBeyondTheSettingsMemoryIsRefused) {
  SimOnPty f;
  const Bytes before = f.Settings();
  f.host.Put(0, Bytes(32, 0x77));
  // 4090 + 7 ends at byte 4096, one too far; 4089 + 7 below ends at 4095 and is accepted. The
  // piece put at the start survives both refusals, which is why that last store writes 0x77
  // without another Put.
  f.host.Store(4090, 7);
  f.host.Prepare(4095, 2);
  EXPECT_EQ(f.Settings(), before);
  EXPECT_TRUE(f.trace.Has("refused: cmdStoreRegion 4090, 7 reaches beyond byte 4095"));
  EXPECT_TRUE(f.trace.Has("refused: cmdPrepareRegion 4095, 2 reaches beyond byte 4095"));
  f.host.Store(4089, 7);
  EXPECT_EQ(Bytes(f.Settings().end() - 7, f.Settings().end()), Bytes(7, 0x77));
}

// Each fault, seen from the host as the link error it stands for.
TEST(SimLink, EachFaultIsSeenAsItsLinkError) {
  const std::string exchange(text::kExchangeError);
  const struct {
    sim::FaultSpec fault;
    std::string error;
  } cases[] = {
      {{FaultKind::Silent, 5}, std::string(text::kNoLink)},
      {{FaultKind::Checksum, 5}, exchange + "(0)"},
      {{FaultKind::Header, 5}, exchange + "(4)"},
      {{FaultKind::Busy, 5}, std::string(text::kBusy)},
      {{FaultKind::Runt, 5}, std::string(text::kNoLink)},
      {{FaultKind::Stall, 5, 0, 1, 0, 400}, std::string(text::kInterByteTimeout)},
      {{FaultKind::Hangup, 5}, std::string(text::kNoLink)},
  };
  for (const auto& c : cases) {
    SimConfig config;
    config.faults = {c.fault};
    SimOnPty f(config);
    f.host.Request(5, SimLink::Words({1}));
    // One attempt only: Transact would try again, and a fault that is used up by then would let
    // the second attempt succeed.
    EXPECT_EQ(SimLink::Outcome([&] { f.host.link->TransactOnce(); }), c.error)
        << sim::FaultName(c.fault.kind);
    EXPECT_TRUE(f.trace.Has("fault " + std::string(sim::FaultName(c.fault.kind))));
  }
}

TEST(SimLink, StatusFaultIsTheProgramRowStatus) {
  for (uint8_t status : {1, 2, 3, 4}) {
    SimConfig config;
    config.faults = {{FaultKind::Status, 20, 0, 1, status}};
    SimOnPty f(config);
    EXPECT_EQ(f.host.ProgramRow(kFlash), status);
    EXPECT_EQ(f.host.ProgramRow(kFlash), 0);
  }
}

TEST(SimLink, SkipAndCountSelectTheRequests) {
  SimConfig config;
  // Read 1 passes; the next three attempts are silent: read 2 fails after Transact's three
  // attempts; read 3 is answered again.
  config.faults = {{FaultKind::Silent, 5, 1, 3}};
  SimOnPty f(config);
  auto read = [&](uint16_t block) {
    f.host.Request(5, SimLink::Words({block}));
    return SimLink::Outcome([&] { f.host.link->Transact(); });
  };
  EXPECT_EQ(read(1), "ok");
  EXPECT_EQ(read(2), std::string(text::kNoLink));
  EXPECT_EQ(read(3), "ok");
  // Other commands are never affected.
  EXPECT_EQ(f.host.Connect().first, 1);
}

TEST(SimLink, HangupEndsTheHostsExchangeWithNoLink) {
  SimConfig config;
  config.faults = {{FaultKind::Hangup, 1, 1}};
  SimOnPty f(config);
  EXPECT_EQ(f.host.Connect().first, 1);
  f.host.Request(1);
  EXPECT_EQ(SimLink::Outcome([&] { f.host.link->Transact(); }), std::string(text::kNoLink));
  EXPECT_EQ(f.sim.Stop(), sim::DeviceServer::End::HungUp);
}

TEST(SimLink, HostMayCloseAndReopenThePort) {
  SimOnPty f;
  EXPECT_EQ(f.host.Connect().first, 1);
  for (int i = 0; i < 3; ++i) {
    f.host.link->ClosePort();
    f.host.link->OpenPort(1);
    ASSERT_TRUE(f.host.link->Opened);
    EXPECT_EQ(f.host.Connect().first, 1);
  }
}

// A host's exclusive use of the port ends when it closes the port, as on a real serial
// device; otherwise nobody but root could open the pseudo-terminal again.
TEST(SimLink, ClosingThePortEndsItsExclusiveUse) {
  SimThread sim({});
  // Opened before the port is in exclusive use, since later opens would be refused; the flag can
  // then be watched from this descriptor through the close.
  const int observer = ::open(sim.Path().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(observer, 0);
  auto exclusive = [&] {
    int flag = -1;
    ioctl(observer, TIOCGEXCL, &flag);
    return flag;
  };
  auto port = OpenSerialDevice(sim.Path());
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(exclusive(), 1);
  port.reset();
  // The emulator hears of the close a moment later.
  for (int i = 0; i < 500 && exclusive() != 0; ++i) {
    // Up to 500 waits of 2 ms, about a second, before the check below decides.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(exclusive(), 0);
  ::close(observer);
}

}  // namespace
}  // namespace corvane::testing

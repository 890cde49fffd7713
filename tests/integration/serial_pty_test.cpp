// The POSIX serial port for real: a pseudo-terminal whose far end is a small responder thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/texts.h"
#include "link/link_error.h"
#include "link/tsl_rs.h"
#include "platform/clock.h"
#include "platform/port_table.h"
#include "platform/serial_port.h"
#include "support/fake_priority.h"
#include "support/link_error_text.h"
#include "support/link_fixture.h"
#include "support/pty_device.h"
#include "support/scripted_host.h"

namespace corvane::testing {
namespace {

// Runs a TSL_RS link on the test's own thread against a pseudo-terminal, while a second thread
// plays the device: it reads the request, then answers, stalls or hangs up. Results captured by
// that thread are compared only after join(). The link is declared last, so it is destroyed before
// the host, ports and priority it was built with.
class SerialPtyTest : public ::testing::Test {
 protected:
  SerialPtyTest() {
    table.Map(1, device.path());
    ports = CreateSystemPortSystem(table);
    link = std::make_unique<TSL_RS>(LinkServices{host, *ports, SystemClock(), priority}, nullptr,
                                    nullptr);
    link->OpenPort(1);
  }

  // Makes a single attempt at command 1 to address 253, with no repeats, so a responder has to
  // read just one frame. Returns the link error's text, or "no error".
  std::string ConnectError() {
    return LinkErrorText(
        [this] {
          link->BeginRequest(253, 1);
          link->TransactOnce();
        },
        "no error");
  }

  PtyDevice device;
  PortTable table;
  std::unique_ptr<PortSystem> ports;
  ScriptedHost host;
  RecordingPriority priority;
  std::unique_ptr<TSL_RS> link;
};

TEST_F(SerialPtyTest, RequestGoesOutAndTheReplyComesBack) {
  ASSERT_TRUE(link->Opened);
  EXPECT_EQ(link->PortNumber, 1);
  EXPECT_EQ(link->BaudRate, 115200);
  std::vector<uint8_t> seen;
  std::thread responder([&] {
    seen = device.ReadFrame();
    device.Send(ReplyFrame(1, {0x05, 0x02, 0x01}));
  });
  EXPECT_EQ(ConnectError(), "no error");
  responder.join();
  EXPECT_EQ(seen, (std::vector<uint8_t>{0x06, 0xFD, 0x01, 0x00, 0x01, 0xFB}));
  EXPECT_EQ(link->GetByte(), 5);
  // The data bytes 0x02, 0x01 are read low byte first, continuing after the byte GetByte took.
  EXPECT_EQ(link->GetWord(), 0x0102);
}

TEST_F(SerialPtyTest, ReplyInPiecesIsAssembled) {
  std::thread responder([&] {
    device.ReadFrame();
    auto reply = ReplyFrame(5, std::vector<uint8_t>(32, 0xA5));
    device.Send({reply.begin(), reply.begin() + 3});
    // The gap makes the reply arrive in two parts; it has to stay below the link's
    // InterByteTimeout.
    usleep(20000);
    device.Send({reply.begin() + 3, reply.end()});
  });
  EXPECT_EQ(ConnectError(), "no error");
  responder.join();
  // The first byte counts the whole frame: 32 data bytes and 6 around them.
  EXPECT_EQ(link->ReplyBuffer[0], 38);
}

TEST_F(SerialPtyTest, DeviceVanishingMidReplyEndsTheExchange) {
  link->InterByteTimeout = 200;
  // A hang-up discards what the host has not read yet, so the device is unplugged only once
  // the host has taken the first bytes of the reply (messages run right after that read).
  std::atomic<bool> replyStarted{false};
  // Called on the link's thread while the responder polls the flag, hence the atomic. The reply
  // announces 9 bytes but only 3 are sent, so it can never complete.
  host.onProcessMessages = [&] {
    if (link->ReplyBuffer[0] == 0x09) replyStarted = true;
  };
  std::thread responder([&] {
    device.ReadFrame();
    device.Send({0x09, 0xFD, 0x01});
    // Gives up after about 5 seconds, so join() cannot hang if the reply is never seen.
    for (int i = 0; i < 5000 && !replyStarted; ++i) usleep(1000);
    device.Close();
  });
  EXPECT_EQ(ConnectError(), std::string(text::kInterByteTimeout));
  responder.join();
  // The callback refers to replyStarted, a local that ends before the fixture's host does.
  host.onProcessMessages = nullptr;
  // Afterwards the line stays dead without hanging or crashing.
  link->ReplyTimeout = 50;
  EXPECT_EQ(ConnectError(), std::string(text::kNoLink));
}

TEST_F(SerialPtyTest, DeviceVanishedBeforeTheReply) {
  link->ReplyTimeout = 100;
  std::thread responder([&] {
    device.ReadFrame();
    device.Close();
  });
  // With no reply byte at all the error is kNoLink, not the inter-byte time-out of a reply that
  // broke off.
  EXPECT_EQ(ConnectError(), std::string(text::kNoLink));
  responder.join();
}

TEST_F(SerialPtyTest, PortIsHeldExclusively) {
  EXPECT_EQ(OpenSerialDevice(device.path()), nullptr);
  EXPECT_FALSE(ports->Probe(1));
  // Deactivating the link releases the port, so the same probe now succeeds.
  link->SetActive(false);
  EXPECT_TRUE(ports->Probe(1));
}

TEST_F(SerialPtyTest, ModemLinesOnAPseudoTerminalAreNoError) {
  link->SetDTR();
  link->SetRTS();
  link->ClearRTS();
  link->SetParity(2);
  link->SetStopBits(0);
  link->SetByteSize(7);
  EXPECT_TRUE(link->Opened);
}

}  // namespace
}  // namespace corvane::testing

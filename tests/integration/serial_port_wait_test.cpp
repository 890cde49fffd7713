// Waiting on a POSIX serial port for real, over a pseudo-terminal: a wait on a quiet line lasts
// its full time (the receiver waits in 1 ms slices, and a wait that came back early would make
// it spin), a byte already there ends the wait at once, and a purge leaves nothing to read.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "platform/serial_port.h"
#include "support/pty_device.h"

namespace corvane::testing {
namespace {

using Steady = std::chrono::steady_clock;

class SerialPortWaitTest : public ::testing::Test {
 protected:
  SerialPortWaitTest() : port(OpenSerialDevice(device.path())) {}

  void DeviceSends(const std::string& bytes) { device.Send({bytes.begin(), bytes.end()}); }
  // Milliseconds that WaitReadable(ms) took, and what it answered.
  double TimedWait(uint32_t ms, bool& readable) {
    const auto start = Steady::now();
    readable = port->WaitReadable(ms);
    return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
  }

  PtyDevice device;
  std::unique_ptr<SerialPort> port;
};

TEST_F(SerialPortWaitTest, WaitOnAQuietLineLastsItsFullTime) {
  ASSERT_NE(port, nullptr);
  // A sleep is never shorter than asked, so these lower bounds hold on any machine.
  for (uint32_t ms : {1u, 1u, 1u, 1u, 1u, 2u, 3u, 7u}) {
    bool readable = true;
    EXPECT_GE(TimedWait(ms, readable), ms) << ms << " ms";
    EXPECT_FALSE(readable);
  }
}

TEST_F(SerialPortWaitTest, ByteAlreadyThereEndsTheWaitAndIsRead) {
  ASSERT_NE(port, nullptr);
  DeviceSends("\x42\x43");
  EXPECT_TRUE(port->WaitReadable(5000));
  uint8_t byte = 0;
  ASSERT_EQ(port->ReadByte(byte), 1);
  EXPECT_EQ(byte, 0x42);
  // The second byte came with the first: readable without waiting for the line.
  EXPECT_TRUE(port->WaitReadable(0));
  ASSERT_EQ(port->ReadByte(byte), 1);
  EXPECT_EQ(byte, 0x43);
  EXPECT_EQ(port->ReadByte(byte), 0);
}

TEST_F(SerialPortWaitTest, HungUpLineIsWaitedOutWithoutReturningEarly) {
  ASSERT_NE(port, nullptr);
  device.Close();
  for (int i = 0; i < 3; ++i) {
    bool readable = true;
    EXPECT_GE(TimedWait(20, readable), 20);
    EXPECT_FALSE(readable);
  }
  uint8_t byte = 0;
  EXPECT_EQ(port->ReadByte(byte), 0);
}

TEST_F(SerialPortWaitTest, PurgeDiscardsInputAlreadyTakenFromTheDriver) {
  ASSERT_NE(port, nullptr);
  DeviceSends("stale");
  // The wait takes what has arrived into the port's own buffer; a purge must empty that too.
  ASSERT_TRUE(port->WaitReadable(5000));
  port->PurgeInputAndOutput();
  uint8_t byte = 0;
  EXPECT_EQ(port->ReadByte(byte), 0);
  EXPECT_FALSE(port->WaitReadable(1));

  // The line works on afterwards.
  DeviceSends("\x07");
  EXPECT_TRUE(port->WaitReadable(5000));
  ASSERT_EQ(port->ReadByte(byte), 1);
  EXPECT_EQ(byte, 0x07);
}

}  // namespace
}  // namespace corvane::testing

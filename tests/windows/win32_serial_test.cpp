// The Win32 serial port against a bootloader on a real COM port (under Wine: a COM port
// mapped to the pseudo-terminal on which corvane-sim serves). CORVANE_TEST_COM names the
// port's number; without it the tests that need the device are skipped.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include "link/tsl_rs.h"
#include "platform/clock.h"
#include "platform/port_table.h"
#include "platform/serial_port.h"
#include "support/fake_priority.h"
#include "support/scripted_host.h"

namespace corvane::testing {
namespace {

using Steady = std::chrono::steady_clock;

// cmdConnect to the bootloader: 06 FD 01 00 01 FB.
const std::vector<uint8_t> kConnectFrame = {0x06, 0xFD, 0x01, 0x00, 0x01, 0xFB};

bool RunningUnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

int DevicePort() {
  const char* text = std::getenv("CORVANE_TEST_COM");
  if (!text) return 0;
  return PortTable::ParseName(text).value_or(0);
}

class Win32SerialDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    number = DevicePort();
    if (number < PortTable::kFirstPort || number > PortTable::kLastPort) {
      GTEST_SKIP() << "CORVANE_TEST_COM does not name a COM port with a bootloader behind it";
    }
    ports = CreateSystemPortSystem(table);
  }

  std::unique_ptr<SerialPort> OpenAt115200() {
    auto port = ports->Open(number);
    if (!port) return nullptr;
    LineSettings settings{115200, 8, 0, 2};
    port->SetLineSettings(settings);
    port->SetImmediateReadTimeouts();
    port->PurgeInput();
    return port;
  }

  // Reads one reply frame byte by byte, waiting for each as the link does.
  static std::vector<uint8_t> ReadReply(SerialPort& port) {
    std::vector<uint8_t> reply;
    size_t want = 1;
    while (reply.size() < want) {
      uint8_t byte = 0;
      if (port.ReadByte(byte) == 1) {
        reply.push_back(byte);
        if (reply.size() == 1) want = byte == 0 ? 256 : byte;
      } else if (!port.WaitReadable(5000)) {
        break;
      }
    }
    return reply;
  }

  int number = 0;
  PortTable table;
  std::unique_ptr<PortSystem> ports;
};

TEST_F(Win32SerialDevice, TheLinkOpensThePortAndExchangesFramesOneAfterAnother) {
  ScriptedHost host;
  RecordingPriority priority;
  TSL_RS link(LinkServices{host, *ports, SystemClock(), priority}, nullptr, nullptr);
  EXPECT_TRUE(link.PortAvailable[static_cast<size_t>(number)]);
  link.OpenPort(number);
  ASSERT_TRUE(link.Opened);
  EXPECT_EQ(link.PortNumber, number);
  EXPECT_EQ(link.BaudRate, 115200);
  // Many exchanges in a row: every switch between immediate reads and waiting reads, and
  // every look-ahead byte, has to come out right each time.
  for (int i = 0; i < 200; ++i) {
    // Generous: this checks the waits come out right, not how fast a busy machine answers.
    link.ReplyTimeout = 2000;
    ASSERT_NO_THROW(link.SendCommand(253, 1)) << "exchange " << i;
    ASSERT_EQ(link.ReplyBuffer[4], 1) << "exchange " << i;
  }
  EXPECT_TRUE(host.errors.empty());
}

TEST_F(Win32SerialDevice, LineSettingsAreReadBackAsApplied) {
  auto port = ports->Open(number);
  ASSERT_TRUE(port);
  for (const LineSettings wanted : {LineSettings{19200, 8, 0, 0}, LineSettings{115200, 8, 0, 2}}) {
    ASSERT_TRUE(port->SetLineSettings(wanted));
    LineSettings read;
    ASSERT_TRUE(port->GetLineSettings(read));
    EXPECT_EQ(read.baudRate, wanted.baudRate);
    EXPECT_EQ(read.byteSize, wanted.byteSize);
    EXPECT_EQ(read.parity, wanted.parity);
    EXPECT_EQ(read.stopBits, wanted.stopBits);
  }
}

TEST_F(Win32SerialDevice, AnOpenPortIsHeldExclusively) {
  if (RunningUnderWine()) {
    GTEST_SKIP() << "Wine does not refuse a second open of a serial device (Windows drivers do)";
  }
  auto port = ports->Open(number);
  ASSERT_TRUE(port);
  EXPECT_FALSE(ports->Probe(number));
  EXPECT_EQ(ports->Open(number), nullptr);
  port.reset();
  EXPECT_TRUE(ports->Probe(number));
  EXPECT_NE(ports->Open(number), nullptr);
}

TEST_F(Win32SerialDevice, TheByteThatEndsAWaitIsTheNextOneRead) {
  auto port = OpenAt115200();
  ASSERT_TRUE(port);
  ASSERT_EQ(port->Write(kConnectFrame.data(), kConnectFrame.size()), kConnectFrame.size());
  ASSERT_TRUE(port->WaitReadable(5000));
  // The wait consumed the length byte from the driver; a lost or repeated byte would break
  // the frame's length or checksum.
  const auto reply = ReadReply(*port);
  ASSERT_GE(reply.size(), 6u);
  ASSERT_EQ(reply.size(), reply[0]);
  unsigned sum = 0;
  for (uint8_t byte : reply) sum += byte;
  EXPECT_EQ(sum % 256, 0u);
  EXPECT_EQ(reply[4], 1);
}

TEST_F(Win32SerialDevice, PurgingInputDropsTheLookAheadByteToo) {
  auto port = OpenAt115200();
  ASSERT_TRUE(port);
  ASSERT_EQ(port->Write(kConnectFrame.data(), kConnectFrame.size()), kConnectFrame.size());
  ASSERT_TRUE(port->WaitReadable(5000));
  Sleep(1000);  // the rest of the reply is in the driver's queue by now, even on a busy machine
  port->PurgeInput();
  uint8_t byte = 0;
  EXPECT_EQ(port->ReadByte(byte), 0);
  EXPECT_FALSE(port->WaitReadable(0));
}

TEST_F(Win32SerialDevice, AWaitOnAQuietLineFindsNothingAndDoesNotEndEarly) {
  auto port = OpenAt115200();
  ASSERT_TRUE(port);
  for (uint32_t ms : {0u, 1u, 40u}) {
    const auto start = Steady::now();
    EXPECT_FALSE(port->WaitReadable(ms)) << ms << " ms";
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - start);
    // A coarse system timer may cut a wait short by less than one of its ticks.
    if (ms >= 40) {
      EXPECT_GE(waited.count(), 30) << ms << " ms";
    }
  }
  uint8_t byte = 0;
  EXPECT_EQ(port->ReadByte(byte), 0);
}

// Flow control left on the line by the port's last user would stop our writes for good.
TEST_F(Win32SerialDevice, FlowControlLeftOnTheLineByAnotherProgramIsSwitchedOff) {
  const std::wstring name = L"\\\\?\\COM" + std::to_wstring(number);
  auto readRecord = [&](void (*change)(DCB&)) {
    HANDLE raw = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    DCB dcb{};
    dcb.DCBlength = sizeof(dcb);
    if (raw == INVALID_HANDLE_VALUE) {
      ADD_FAILURE() << "cannot open the port directly";
      return dcb;
    }
    GetCommState(raw, &dcb);
    if (change) {
      change(dcb);
      SetCommState(raw, &dcb);
    }
    CloseHandle(raw);
    return dcb;
  };
  readRecord([](DCB& dcb) {
    dcb.fOutxCtsFlow = TRUE;
    dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    dcb.fOutX = TRUE;
    dcb.fInX = TRUE;
  });
  {
    auto port = ports->Open(number);
    ASSERT_TRUE(port);
    ASSERT_TRUE(port->SetLineSettings(LineSettings{115200, 8, 0, 2}));
  }
  const DCB left = readRecord(nullptr);
  EXPECT_FALSE(left.fOutxCtsFlow);
  EXPECT_NE(left.fRtsControl, static_cast<DWORD>(RTS_CONTROL_HANDSHAKE));
  EXPECT_FALSE(left.fOutX);
  EXPECT_FALSE(left.fInX);
  // And the link still talks to the device on it.
  auto port = OpenAt115200();
  ASSERT_TRUE(port);
  ASSERT_EQ(port->Write(kConnectFrame.data(), kConnectFrame.size()), kConnectFrame.size());
  ASSERT_TRUE(port->WaitReadable(5000));
  const auto reply = ReadReply(*port);
  ASSERT_FALSE(reply.empty());
  EXPECT_EQ(reply.size(), reply[0]);
}

// A device that stops taking data: CORVANE_TEST_STUCK_COM names a port whose other end never
// reads. The write ends after its time-out with fewer bytes written, instead of blocking.
TEST(Win32StuckDevice, AWriteThatTheDeviceStopsTakingEnds) {
  const char* text = std::getenv("CORVANE_TEST_STUCK_COM");
  const int stuck = text ? PortTable::ParseName(text).value_or(0) : 0;
  if (stuck < PortTable::kFirstPort || stuck > PortTable::kLastPort) {
    GTEST_SKIP() << "CORVANE_TEST_STUCK_COM does not name a port that never reads";
  }
  PortTable table;
  auto ports = CreateSystemPortSystem(table);
  auto port = ports->Open(stuck);
  ASSERT_TRUE(port);
  ASSERT_TRUE(port->SetLineSettings(LineSettings{115200, 8, 0, 2}));
  port->SetImmediateReadTimeouts();
  // Far more than any queue between us and the device holds.
  const std::vector<uint8_t> data(8u << 20, 0x55);
  const auto start = Steady::now();
  const size_t written = port->Write(data.data(), data.size());
  const auto took = std::chrono::duration_cast<std::chrono::seconds>(Steady::now() - start);
  EXPECT_LT(written, data.size());
  // The limit is a few seconds; a blocked write would never return at all.
  EXPECT_LT(took.count(), 120);
}

TEST(Win32Ports, NumbersNameTheSystemsCommunicationDevices) {
  EXPECT_EQ(DefaultPortPath(7), "\\\\?\\COM7");
  EXPECT_EQ(DefaultPortPath(32), "\\\\?\\COM32");
  // Windows gives USB serial devices numbers far above the probed table.
  EXPECT_EQ(DefaultPortPath(45), "\\\\?\\COM45");
  EXPECT_EQ(DefaultPortPath(256), "\\\\?\\COM256");
  EXPECT_EQ(DefaultPortPath(0), "");
  EXPECT_EQ(DefaultPortPath(257), "");

  PortTable table;
  table.Map(5, "\\\\.\\COM9");
  auto ports = CreateSystemPortSystem(table);
  EXPECT_EQ(ports->Describe(7), "COM7");
  EXPECT_EQ(ports->Describe(5), "COM5 \\\\.\\COM9");
}

TEST(Win32Ports, ADeviceThatDoesNotExistIsNeitherAvailableNorOpened) {
  PortTable table;
  table.Map(3, "\\\\.\\CorvaneNoSuchDevice");
  table.Map(4, "");
  auto ports = CreateSystemPortSystem(table);
  for (int number : {3, 4}) {
    EXPECT_FALSE(ports->Probe(number)) << number;
    EXPECT_EQ(ports->Open(number), nullptr) << number;
  }
  EXPECT_EQ(OpenSerialDevice("\\\\?\\CorvaneNoSuchDevice"), nullptr);
}

}  // namespace
}  // namespace corvane::testing

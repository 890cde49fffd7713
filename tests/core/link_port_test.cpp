// Which ports exist, which one is open, and what the ini file remembers of it.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/ini_file.h"
#include "base/texts.h"
#include "link/access_lock.h"
#include "link/tsl_rs.h"
#include "support/fake_clock.h"
#include "support/fake_port.h"
#include "support/fake_priority.h"
#include "support/scripted_host.h"
#include "support/temp_dir.h"

namespace corvane::testing {
namespace {

class PortTest : public ::testing::Test {
 protected:
  FakeClock clock;
  FakePortSystem ports{clock};
  ScriptedHost host;
  RecordingPriority priority;

  std::unique_ptr<TSL_RS> MakeLink() {
    return std::make_unique<TSL_RS>(LinkServices{host, ports, clock, priority});
  }
};

TEST_F(PortTest, ScanMarksExactlyThePortsThatOpen) {
  ports.AddPort(3);
  ports.AddPort(7);
  auto link = MakeLink();
  EXPECT_EQ(link->AvailableCount, 2);
  for (int n = 1; n <= 32; ++n) EXPECT_EQ(link->PortAvailable[n], n == 3 || n == 7) << n;
  EXPECT_EQ(link->FirstAvailablePort(), 3);
  EXPECT_EQ(link->PortNumber, 3);
  EXPECT_FALSE(link->Opened);  // the constructor opens nothing
  EXPECT_TRUE(host.errors.empty());
}

TEST_F(PortTest, NoPortAtAllIsReportedOnceAndTheObjectStaysUsable) {
  auto link = MakeLink();
  EXPECT_EQ(host.errors, (std::vector<std::string>{std::string(text::kNoFreePort)}));
  EXPECT_EQ(link->PortNumber, 0);
  EXPECT_EQ(link->SettingsSection, "RS232");
  EXPECT_EQ(link->BaudRate, 115200);
}

TEST_F(PortTest, LinkDefaults) {
  ports.AddPort(1);
  auto link = MakeLink();
  EXPECT_EQ(link->BaudRate, 115200);
  EXPECT_EQ(link->ByteSize, 8);
  EXPECT_EQ(link->Parity, 0);
  EXPECT_EQ(link->StopBits, 2);
  EXPECT_EQ(link->ReplyTimeout, 1000);
  EXPECT_EQ(link->InterByteTimeout, 200);
  EXPECT_EQ(link->PortType, 0);
  EXPECT_FALSE(link->ShortFrame);
  EXPECT_EQ(link->SettingsSection, "RS232");
  EXPECT_EQ(link->DeviceName, "RS232");
  EXPECT_EQ(link->ClockFrequency, 7372800);
  EXPECT_EQ(link->ControllerType, 663);
}

TEST_F(PortTest, OpenPortConfiguresTheLine) {
  ports.AddPort(3);
  FakeLine& line = ports.AddPort(7);
  auto link = MakeLink();
  link->OpenPort(7);
  EXPECT_TRUE(link->Opened);
  EXPECT_EQ(link->PortNumber, 7);
  EXPECT_EQ(ports.opened.back(), 7);
  EXPECT_EQ(line.settings.baudRate, 115200u);
  EXPECT_EQ(line.settings.byteSize, 8);
  EXPECT_EQ(line.settings.parity, 0);
  EXPECT_EQ(line.settings.stopBits, 2);
  std::vector<LineEvent::Kind> tail;
  for (const auto& e : line.Events()) {
    if (e.kind == LineEvent::SetDTR || e.kind == LineEvent::PurgeInput) tail.push_back(e.kind);
  }
  EXPECT_EQ(tail, (std::vector<LineEvent::Kind>{LineEvent::SetDTR, LineEvent::PurgeInput}));
}

TEST_F(PortTest, NumbersThatAreNoPortChangeNothing) {
  ports.AddPort(3);
  auto link = MakeLink();
  for (int n : {0, -1}) {
    link->OpenPort(n);
    EXPECT_EQ(link->PortNumber, 3);
    EXPECT_FALSE(link->Opened);
    EXPECT_TRUE(ports.opened.empty());
  }
}

TEST_F(PortTest, UnavailableNumberFallsBackToTheFirstAvailablePort) {
  ports.AddPort(3);
  ports.AddPort(7);
  auto link = MakeLink();
  for (int n : {5, 33, 1000}) {
    link->OpenPort(n);
    EXPECT_EQ(link->PortNumber, 3) << n;
    EXPECT_EQ(ports.opened.back(), 3) << n;  // the device opened is the one PortNumber names
    EXPECT_TRUE(link->Opened);
  }
}

TEST_F(PortTest, NothingAvailableLeavesAnOpenPortOpen) {
  ports.AddPort(3);
  auto link = MakeLink();
  link->OpenPort(3);
  link->PortAvailable.fill(false);
  link->OpenPort(5);
  EXPECT_EQ(host.errors, (std::vector<std::string>{std::string(text::kNoFreePort)}));
  EXPECT_EQ(link->PortNumber, 0);
  EXPECT_TRUE(link->Opened);
  EXPECT_NE(link->Handle, nullptr);
}

TEST_F(PortTest, AFailedOpenLeavesThePortClosedWithoutAMessage) {
  ports.AddPort(3);
  ports.unopenable.insert(3);
  auto link = MakeLink();
  link->OpenPort(3);
  EXPECT_FALSE(link->Opened);
  EXPECT_TRUE(host.errors.empty());
}

TEST_F(PortTest, ScanClosesAnOpenPort) {
  ports.AddPort(3);
  auto link = MakeLink();
  link->SetActive(true);
  ASSERT_TRUE(link->Opened);
  link->ScanPorts();
  EXPECT_FALSE(link->Opened);
  EXPECT_EQ(link->Handle, nullptr);
  EXPECT_TRUE(link->PortAvailable[3]);  // our own port is free again and is listed
}

TEST_F(PortTest, BaudRateIsReadBack) {
  FakeLine& line = ports.AddPort(3);
  auto link = MakeLink();
  link->SetBaudRate(4800);  // closed: just stored
  EXPECT_EQ(link->BaudRate, 4800);
  link->SetActive(true);
  EXPECT_EQ(line.settings.baudRate, 4800u);
  line.acceptedRates = {4800, 9600, 115200};
  link->SetBaudRate(12345);
  EXPECT_EQ(link->BaudRate, 4800);  // the driver kept its rate
  link->SetBaudRate(9600);
  EXPECT_EQ(link->BaudRate, 9600);
}

TEST_F(PortTest, PortNumberLivesInTheIniFile) {
  TempDir dir;
  ports.AddPort(3);
  ports.AddPort(7);
  IniFile ini(dir.path() / "corvane.ini");
  {
    auto link = MakeLink();
    link->LoadSettings(ini);  // no key: opens the port it already names
    EXPECT_EQ(link->PortNumber, 3);
    EXPECT_TRUE(link->Opened);
    link->OpenPort(7);
    link->SaveSettings(ini);
  }
  EXPECT_EQ(ini.ReadInteger("RS232", "Port", 0), 7);
  auto link = MakeLink();
  link->LoadSettings(ini);
  EXPECT_EQ(link->PortNumber, 7);
  EXPECT_EQ(ports.opened.back(), 7);
}

// Windows numbers USB serial devices far above the probed table COM1..COM32: such a port,
// stored in the ini file or chosen in the dialog, is probed alone and opened, never taken for
// the first port of the table; the dialog offers the ports above the table that devices are on.
TEST_F(PortTest, APortAboveTheTableIsOpenedAndOffered) {
  ports.AddPort(3);
  ports.AddPort(45);
  ports.AddPort(200);
  auto link = MakeLink();
  EXPECT_EQ(link->AvailableCount, 1);  // the table alone
  link->OpenPort(45);
  EXPECT_EQ(link->PortNumber, 45);
  EXPECT_EQ(ports.opened.back(), 45);
  EXPECT_TRUE(link->Opened);

  TempDir dir;
  IniFile ini(dir.path() / "corvane.ini");
  ini.WriteInteger("RS232", "Port", 200);
  link->LoadSettings(ini);
  EXPECT_EQ(link->PortNumber, 200);
  EXPECT_EQ(ports.opened.back(), 200);

  link->SetDevicePorts({45, 46});  // COM46 is listed, but not there
  host.portAnswer = "COM45";
  AccessGranted = true;  // the dialog's password was given
  link->SelectPort();
  AccessGranted = false;
  std::vector<std::string> offered;
  for (const PortEntry& entry : host.portEntries) offered.push_back(entry.text);
  EXPECT_EQ(offered, (std::vector<std::string>{"COM3", "COM45", "COM200"}));
  EXPECT_EQ(link->PortNumber, 45);
  EXPECT_EQ(ports.opened.back(), 45);
}

}  // namespace
}  // namespace corvane::testing

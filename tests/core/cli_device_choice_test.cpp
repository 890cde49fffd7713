// Which device a single-device command works on when several are attached, and the follow-up
// commands that name it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "base/texts.h"
#include "cli/cycle_texts.h"
#include "cli/device_hint.h"
#include "cli_test_fixture.h"

namespace corvane::testing {
namespace {

using nlohmann::json;

// Runs the command line in-process against fake ports and devices to check how one device is
// picked when several are attached. NamingDevice is tested alone first, on plain strings. The
// fixture then lists three devices, and its tests run whole commands, looking at the exit status,
// the text on stdout and stderr, the ports that were opened and the requests the fake device
// received. Those last two records add up over the runs of a test, so a check after a loop covers
// the whole loop, and a test that needs a fresh list of ports clears it itself. JSON output goes
// through the helper below, where a line that is not valid JSON throws and so fails the test.
std::vector<json> Events(const std::string& out) {
  std::vector<json> events;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) events.push_back(json::parse(line));
  return events;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The option goes right after the word that follows the program's name: "corvane-cli load-a x"
// becomes "corvane-cli load-a --device LOCATION x". A text that holds two commands gets it in
// both, and a text without the program's name comes back unchanged.
TEST(CliDeviceHintTest, FollowUpCommandsNameTheDevice) {
  struct Case {
    std::string text, location, shown;
  } cases[] = {
      {"запишите их: corvane-cli restore /b/x.nast", "1-1.4.2",
       "запишите их: corvane-cli restore --device 1-1.4.2 /b/x.nast"},
      {"Загрузите прошивку снова (corvane-cli flash ФАЙЛ.rom), затем запишите настройки: "
       "corvane-cli restore /b/x.nast",
       "1-1.3",
       "Загрузите прошивку снова (corvane-cli flash --device 1-1.3 ФАЙЛ.rom), затем запишите "
       "настройки: corvane-cli restore --device 1-1.3 /b/x.nast"},
      {"Порт на Windows", "Port_#0002.Hub_#0004", "Порт на Windows"},
      {"corvane-cli load-a x", "Port_#0002.Hub_#0004",
       "corvane-cli load-a --device Port_#0002.Hub_#0004 x"},
      // What a shell would take for its own is quoted.
      {"corvane-cli restore f", "6&1a2b3c4d&0&2",
       "corvane-cli restore --device \"6&1a2b3c4d&0&2\" f"},
      // Unknown location, or no command after the program's name: as it was.
      {"corvane-cli restore f", "", "corvane-cli restore f"},
      {"run corvane-cli ", "1-1", "run corvane-cli "},
      {"corvane-cli", "1-1", "corvane-cli"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cli::NamingDevice(c.text, c.location), c.shown) << c.text;
  }
}

// Three devices attached: on COM1, COM3 (the fake bootloader) and COM5.
class CliDeviceChoiceTest : public CliCommandTest {
 protected:
  // The entry for COM3 has an empty serial on purpose: the listing test below relies on it to see
  // how a missing serial is shown.
  CliDeviceChoiceTest() {
    ports.AddPort(5);
    devices.entries = {{"ttyACM0", "Caldervonite Bootloader (COM1)", "1-1.1", "CV1"},
                       {"ttyACM2", "Caldervonite Bootloader (COM3)", "1-1.3", ""},
                       {"ttyACM4", "Caldervonite Bootloader (COM5)", "1-1.5", "CV5"}};
  }
  std::string Backup() {
    const auto path = dir.path() / "saved.nast";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the path is handed to a command that reads it.
    std::ofstream(path, std::ios::binary) << std::string(4096, '\0');
    return path.string();
  }
};

TEST_F(CliDeviceChoiceTest, SeveralDevicesAndNoChoiceTouchNone) {
  // Each command is otherwise complete, with its file or folder and --yes where it would ask, so
  // that the missing choice of device is what stops it.
  const std::vector<std::vector<std::string>> commands = {
      {"info"},
      {"backup", "--dir", dir.path().string()},
      {"flash", Rom(Image(16384))},
      {"restore", "--yes", Backup()},
      {"cycle", Rom(Image(16384)), "--dir", dir.path().string()},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command.front());
    const Result r = Run(command);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(Contains(r.err, std::string(text::kCliSeveralDevices))) << r.err;
    // The refusal lists each location with its port, in the order of the entries, so that the user
    // can copy one into --device.
    EXPECT_TRUE(Contains(r.err, "  1-1.1  COM1\n  1-1.3  COM3\n  1-1.5  COM5\n")) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // Checked after the loop, so one opened port or one request from any of the five commands fails
  // the test.
  EXPECT_TRUE(ports.opened.empty());
  EXPECT_TRUE(device.requests.empty());
}

TEST_F(CliDeviceChoiceTest, DeviceTakesOnlyTheOnePluggedInThere) {
  // The option is accepted before the command here and after it in the second run.
  Result r = Run({"--device", "1-1.3", "info"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "type 7, version 0x0203\n");
  // COM1 comes first in the list, yet only COM3 may be opened: a search through the ports in order
  // would show up here as an extra entry.
  EXPECT_EQ(ports.opened, std::vector<int>{3});

  // The device at 1-1.5 does not answer; the search still takes no other.
  ports.opened.clear();
  r = Run({"info", "--device", "1-1.5"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(ports.opened, std::vector<int>{5});
  // The single connect belongs to the first run, since the requests are not cleared in between;
  // the run on COM5 added none.
  EXPECT_EQ(device.Commands(), std::vector<uint8_t>{cmdConnect});

  // One device: nothing to choose, as before.
  devices.entries.resize(2);
  // The resize dropped COM5 and this drops COM1, which leaves the one entry at 1-1.3 on COM3,
  // where the fake device answers.
  devices.entries.erase(devices.entries.begin());
  r = Run({"info"});
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(CliDeviceChoiceTest, DeviceRefusedBeforeAnyPortIsTouched) {
  struct Case {
    std::vector<std::string> args;
    // Part of the expected message. For the unknown location it runs on into the first line of the
    // list, which shows that the refusal also names the places that exist.
    std::string said;
  } cases[] = {
      {{"--device", "2-1", "info"},
       "--device 2-1: no device is plugged in there. Devices attached:\n  1-1.1  COM1\n"},
      {{"--device", "1-1.3", "--port", "COM3", "info"}, std::string(text::kCliDeviceWithPortOrAll)},
      {{"--device", "1-1.3", "backup", "--all"}, std::string(text::kCliDeviceWithPortOrAll)},
      {{"--device", "", "info"}, "--device"},
  };
  for (const Case& c : cases) {
    // Reads a second argument, so each case needs at least two.
    SCOPED_TRACE(c.args.front() + " " + c.args[1]);
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(Contains(r.err, c.said)) << r.err;
  }
  // With nothing attached there is no list to offer, so a different message is expected, still
  // with status 2.
  devices.entries.clear();
  const Result r = Run({"--device", "1-1.3", "info"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Contains(r.err, std::string(text::kCliNoDeviceAttached))) << r.err;
  EXPECT_TRUE(ports.opened.empty());
  EXPECT_TRUE(device.requests.empty());
}

TEST_F(CliDeviceChoiceTest, EveryEventOfTheRunNamesTheDevicesLocation) {
  const Result r = Run({"--json", "--device", "1-1.3", "info"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<json> events = Events(r.out);
  // Without this the loop below would pass on an empty output.
  EXPECT_GE(events.size(), 2u);
  // An event without the key yields the empty default and fails the comparison too.
  for (const json& event : events) EXPECT_EQ(event.value("location", ""), "1-1.3") << event;
}

TEST_F(CliDeviceChoiceTest, RecoveryHintNamesTheDevice) {
  // With these answers the flash ends in status 1, and its advice on repeating the command must
  // carry the location even under --quiet.
  device.programStatuses = {3, 3, 3};
  const Result r = Run({"--device", "1-1.3", "--quiet", "flash", Rom(Image(16384))});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "(corvane-cli flash --device 1-1.3 ФАЙЛ.rom)")) << r.err;
}

TEST_F(CliDeviceChoiceTest, PortsShowWhereEachDeviceIsAndItsSerial) {
  const Result r = Run({"ports"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(r.out,
                       "device ttyACM0 \"Caldervonite Bootloader (COM1)\" COM1 location "
                       "1-1.1 serial CV1\n"))
      << r.out;
  // The line break straight after the location shows that an empty serial leaves out the word
  // "serial" as well.
  EXPECT_TRUE(Contains(r.out,
                       "device ttyACM2 \"Caldervonite Bootloader (COM3)\" COM3 location "
                       "1-1.3\n"))
      << r.out;

  // Each port a device sits on, and each device listed, says where it is.
  std::vector<std::string> seen;
  for (const json& event : Events(Run({"--json", "ports"}).out)) {
    if (event["event"] == "port" || event["event"] == "device_listed") {
      // The port is taken from "port" or, where an event lacks that key, from "name", so both
      // kinds of event can be compared in one form.
      const std::string port = event.value("port", event.value("name", ""));
      // A dash stands for a key that is absent: COM3 has no serial, which gives "port COM3 1-1.3
      // -".
      seen.push_back(event["event"].get<std::string>() + " " + port + " " +
                     event.value("location", "-") + " " + event.value("serial", "-"));
    }
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"port COM1 1-1.1 CV1", "port COM3 1-1.3 -",
                                            "port COM5 1-1.5 CV5", "device_listed COM1 1-1.1 CV1",
                                            "device_listed COM3 1-1.3 -",
                                            "device_listed COM5 1-1.5 CV5"}));
}

}  // namespace
}  // namespace corvane::testing

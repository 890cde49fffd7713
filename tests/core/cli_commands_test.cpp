// The program's commands run in-process on a fake machine: fake ports, fake clock, a fake
// bootloader and a fixed device list.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>

#include "base/format.h"
#include "base/texts.h"
#include "cli/cycle_texts.h"
#include "cli_test_fixture.h"
#include "link/open_failure_advice.h"

namespace corvane::testing {
namespace {

TEST_F(CliCommandTest, InfoOnAGivenPort) {
  for (const char* port : {"COM3", "3", "com3"}) {
    SCOPED_TRACE(port);
    const Result r = Run({"--port", port, "info"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "type 7, version 0x0203\n");
    EXPECT_EQ(r.err, "");
  }
  EXPECT_EQ(devices.reads, 0);  // a given port is not searched for
  EXPECT_EQ(line3.settings.baudRate, 115200u);
}

TEST_F(CliCommandTest, InfoSearchesForTheDeviceWithoutPort) {
  const Result r = Run({"info"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "type 7, version 0x0203\n");
  // Once to see that one device is attached, once by the search.
  EXPECT_EQ(devices.reads, 2);
  EXPECT_EQ(device.Commands(), std::vector<uint8_t>{cmdConnect});
}

TEST_F(CliCommandTest, InfoWithoutDeviceOrAnswerFails) {
  devices.entries = {{"ttyACM0", "USB Serial (COM1)", "", ""}};
  Result r = Run({"info"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, std::string(text::kDeviceNotFound) + "\n");

  device.silent[cmdConnect] = 3;
  r = Run({"--port", "COM3", "info"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, std::string(text::kNoLink) + "\n");
  EXPECT_EQ(r.out, "");

  // A device seen without a port number cannot start the run; the reason names it.
  devices.entries = {{"ttyACM0", "Caldervonite (COMA)", "", ""}};
  r = Run({"info"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("ttyACM0 \"Caldervonite (COMA)\""), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("no COM port number"), std::string::npos) << r.err;
}

// With --wait, info keeps looking: the device appears on COM5 two seconds in, on the port
// given or where the search finds it, and no other port is ever opened on the way.
TEST_F(CliCommandTest, InfoWithWaitFindsADeviceThatAppearsLater) {
  for (const bool portGiven : {true, false}) {
    SCOPED_TRACE(portGiven ? "--port COM5" : "search");
    ports.RemovePort(5);
    ports.opened.clear();
    devices.entries.clear();
    std::optional<FakeBootloader> late;
    const uint64_t start = clock.NowMs();
    interrupts = [&] {
      if (!late && clock.NowMs() - start >= 2000) {
        late.emplace(ports.AddPort(5), clock);
        devices.entries = {{"ttyACM4", "Caldervonite Bootloader (COM5)", "", ""}};
      }
      return 0;
    };
    std::vector<std::string> args{"--wait", "30", "--quiet", "info"};
    if (portGiven) args.insert(args.begin(), {"--port", "COM5"});
    const Result r = Run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "type 7, version 0x0203\n");
    EXPECT_EQ(r.err, "");
    // Seen within one look after it appeared.
    EXPECT_LE(clock.NowMs() - start, 2000u + 250u + 100u);
    EXPECT_EQ(ports.opened, std::vector<int>{5});
    ASSERT_TRUE(late);
    EXPECT_EQ(late->Commands(), std::vector<uint8_t>{cmdConnect});
  }
  interrupts = [] { return 0; };
}

TEST_F(CliCommandTest, InfoWithWaitGivesUpWhenTheTimeIsUp) {
  const struct {
    const char* why;
    std::vector<std::string> args;
    uint64_t limitMs;
  } cases[] = {
      {"the given port never appears", {"--port", "COM5", "--wait", "2", "info"}, 2000},
      {"the search never finds the device", {"--wait", "1.5", "info"}, 1500},
      {"the device is there but silent", {"--port", "COM3", "--wait", "10", "info"}, 10000},
      {"no time to wait at all", {"--port", "COM5", "--wait", "0", "info"}, 0},
  };
  devices.entries.clear();
  device.silent[cmdConnect] = 1000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const uint64_t start = clock.NowMs();
    std::vector<std::string> args{"--quiet"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = Run(args);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("(--wait)"), std::string::npos) << r.err;
    // A probe under way (three attempts of 100 ms and their pauses) runs to its end.
    EXPECT_GE(clock.NowMs() - start, c.limitMs);
    EXPECT_LE(clock.NowMs() - start, c.limitMs + 500);
  }
}

// While the bootloader does not answer, a log gets now and then how long it has been and
// what to do, and --json an event with the seconds; --quiet shows nothing of it. The device is
// asked every few seconds, so the lines come at the first look from 10 s and from 30 s on.
TEST_F(CliCommandTest, AWaitForTheBootloaderSaysHowLongAndWhatToDo) {
  device.silent[cmdConnect] = 1000000;
  const std::regex line(
      "waiting ([0-9]+) s of 35 s \\(--wait\\): unplug the device and plug it in again, or "
      "restart it; Ctrl\\+C stops");
  const struct {
    const char* name;
    std::vector<std::string> args;
    bool shown;
    bool events;
  } cases[] = {
      {"info", {"info"}, true, false},
      {"flash", {"flash", Rom(Image(16384))}, true, false},
      {"--json", {"--json", "info"}, true, true},
      {"--quiet", {"--quiet", "--json", "flash", Rom(Image(16384))}, false, true},
  };
  const auto expectTenThenThirty = [](const std::vector<int>& seconds) {
    ASSERT_EQ(seconds.size(), 2u);
    EXPECT_GE(seconds[0], 10);
    EXPECT_LT(seconds[0], 15);
    EXPECT_GE(seconds[1], 30);
    EXPECT_LT(seconds[1], 35);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"--port", "COM3", "--wait", "35"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = Run(args);
    EXPECT_EQ(r.status, 3) << r.err;
    std::vector<int> shown;
    std::istringstream errLines(r.err);
    for (std::string text; std::getline(errLines, text);) {
      std::smatch match;
      if (std::regex_match(text, match, line)) shown.push_back(std::stoi(match[1]));
    }
    if (c.shown) {
      expectTenThenThirty(shown);
    } else {
      EXPECT_EQ(r.err.find("waiting"), std::string::npos) << r.err;
    }
    std::vector<int> events;
    std::istringstream outLines(r.out);
    for (std::string text; std::getline(outLines, text);) {
      if (!c.events) continue;
      const nlohmann::json event = nlohmann::json::parse(text);
      if (event.at("event") == "waiting") events.push_back(event.at("elapsed_s").get<int>());
    }
    if (c.events) expectTenThenThirty(events);
    if (c.shown && c.events) {
      EXPECT_EQ(events, shown);
    }
  }
}

// A --port path that is not there yet is named while info waits for it; under --quiet it is
// not. Another command does not wait for it.
TEST_F(CliCommandTest, APortNotThereYetIsNamedWhileInfoWaits) {
  ports.refused[5] = FakePortSystem::Refusal(OpenFailureKind::NoSuchDevice);
  const std::string told =
      DefaultPortPath(5) + " does not exist yet; waiting for it to appear (--wait 2 s)\n";
  Result r = Run({"--port", "COM5", "--wait", "2", "info"});
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_EQ(r.err.rfind(told, 0), 0u) << r.err;
  r = Run({"--quiet", "--port", "COM5", "--wait", "2", "info"});
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_EQ(r.err.find(told), std::string::npos) << r.err;
  r = Run({"--port", "COM5", "--wait", "2", "flash", Rom(Image(16384))});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(r.err.find(told), std::string::npos) << r.err;
  EXPECT_TRUE(ports.opened.empty());
}

TEST_F(CliCommandTest, OnlyInfoWaitsForAGivenPortThatIsNotThere) {
  const Result r = Run({"--port", "COM5", "--wait", "5", "flash", Rom(Image(16384))});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, FormatText(text::kCliPortUnavailableFormat, "COM5") + "\n");
  EXPECT_TRUE(ports.opened.empty());
}

TEST_F(CliCommandTest, GivenPortThatIsNotThereIsNotSwappedForAnother) {
  // Like any other mistake on the command line, it ends the run before anything is done.
  const Result r = Run({"--port", "COM5", "info"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, FormatText(text::kCliPortUnavailableFormat, "COM5") + "\n");
  EXPECT_TRUE(ports.opened.empty());
  EXPECT_EQ(devices.reads, 0);
}

TEST_F(CliCommandTest, PortPathIsMappedToAFreeNumberForTheRun) {
  // The path gets the highest number whose usual device is absent; put the device there.
  PortTable probe;
  const int number = *probe.Assign("/dev/pts/77");
  FakeLine& line = ports.AddPort(number);
  FakeBootloader there(line, clock);
  const Result r = Run({"--port", "/dev/pts/77", "info"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(there.Commands(), std::vector<uint8_t>{cmdConnect});
  EXPECT_TRUE(device.requests.empty());
}

TEST_F(CliCommandTest, FlashRunsTheUpdate) {
  const Result r = Run({"--port", "COM3", "flash", Rom(Image(16384 + 7))});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, std::string(text::kFirmwareDone) + "\n");
  EXPECT_EQ(device.Requests(cmdProgramRow).size(), 8u);
}

TEST_F(CliCommandTest, FlashOutcomesAndExitStatuses) {
  device.programStatuses = {3, 3, 3};
  Result r = Run({"--port", "COM3", "--quiet", "flash", Rom(Image(16384))});
  EXPECT_EQ(r.status, 1);
  // The first page was erased: the device's firmware is now incomplete, and the run says so.
  EXPECT_EQ(r.err, std::string(text::kWriteFault) + "\n" +
                       std::string(cli::cli_text::kFirmwareIncomplete) + "\n");
  EXPECT_EQ(r.out, "");

  device.type = 8;
  r = Run({"--port", "COM3", "--quiet", "flash", Rom(Image(16384))});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, std::string(text::kTypeMismatch) +
                       "\nThe file is for device type 7, version 0x0203; the device is type 8, "
                       "version 0x0203.\n");
}

TEST_F(CliCommandTest, FlashRefusesAnUnusableFileBeforeOpeningAnyPort) {
  for (const std::string& file : {Rom({1, 2, 3, 4, 5, 6}), (dir.path() / "none.rom").string()}) {
    SCOPED_TRACE(file);
    const Result r = Run({"flash", file});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(file), std::string::npos) << r.err;
  }
  EXPECT_TRUE(ports.opened.empty());
  EXPECT_EQ(devices.reads, 0);
  EXPECT_TRUE(line3.Writes().empty());
}

// The image is read once, before any port is touched: the update sends those bytes even
// when the file is gone by the time the device answers.
TEST_F(CliCommandTest, FlashSendsTheBytesItCheckedWithoutReadingTheFileAgain) {
  std::vector<uint8_t> image = Image(16384 + 7);
  for (size_t i = 0; i < 32; ++i) image[i] = static_cast<uint8_t>(0x40 + i);
  const std::string file = Rom(image);
  onPortsUsed = [&file] { std::filesystem::remove(file); };
  const Result r = Run({"--quiet", "flash", file});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(std::filesystem::exists(file));
  const auto chunks = device.Requests(cmdLoadChunk);
  ASSERT_EQ(chunks.size(), 512u);
  EXPECT_TRUE(std::equal(image.begin(), image.begin() + 32, chunks.front().payload.begin() + 1));
}

// A port the system refuses is explained, whichever way the program met the refusal.
TEST_F(CliCommandTest, APortTheSystemRefusesIsExplained) {
  const OpenFailure refusal = FakePortSystem::Refusal(OpenFailureKind::PermissionDenied);
  const std::string advice = OpenFailureAdvice(refusal);
  const struct {
    const char* why;
    std::vector<std::string> options;
    bool refusedFromTheStart;
    int status;
    std::string firstLine;
  } cases[] = {
      // As with --port and --all: a port the system refuses cannot start the run.
      {"the search finds the device's port refused", {}, true, 2, "COM3: "},
      // A given port that cannot be opened ends the run at once, as bad usage does.
      {"the given port is refused", {"--port", "COM3"}, true, 2, "COM3: "},
      {"the port is refused while the loop waits",
       {"--port", "COM3", "--wait", "10"},
       false,
       3,
       "The bootloader did not answer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ports.refused.clear();
    ports.opened.clear();
    device.requests.clear();
    device.silent[cmdConnect] = 1000;
    if (c.refusedFromTheStart) ports.refused[3] = refusal;
    // Past the first failed probe, the port is taken away.
    interrupts = [this, &refusal] {
      ports.refused[3] = refusal;
      return 0;
    };
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--quiet", "flash", Rom(Image(16384))});
    const Result r = Run(args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err.rfind(c.firstLine, 0), 0u) << r.err;
    EXPECT_NE(r.err.find(advice + '\n'), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(device.Requests(cmdErasePage).empty());
  }
  interrupts = [] { return 0; };
}

TEST_F(CliCommandTest, WaitGivesUpAndSaysSo) {
  device.silent[cmdConnect] = 1000;
  const uint64_t start = clock.NowMs();
  const Result r = Run({"--port", "COM3", "--wait", "10", "flash", Rom(Image(16384))});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("--wait"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  // Probes every 3 s and a bit; the first failed one after 10 s ends it.
  EXPECT_GE(clock.NowMs() - start, 10000u);
  EXPECT_LT(clock.NowMs() - start, 14000u);
  EXPECT_TRUE(device.Requests(cmdErasePage).empty());
}

TEST_F(CliCommandTest, WaitEndsWhenItsTimeIsUpNotAtTheEndOfAPause) {
  // The 3 s pause between probes is cut short by the limit; a probe under way (three
  // attempts of 100 ms and the pauses between them) still runs to its end.
  constexpr uint64_t kOneProbe = 500;
  for (const char* wait : {"0", "0.5", "1", "3.2", "10"}) {
    SCOPED_TRACE(wait);
    device.silent[cmdConnect] = 1000;
    const uint64_t start = clock.NowMs();
    const Result r = Run({"--port", "COM3", "--wait", wait, "--quiet", "flash", Rom(Image(16384))});
    EXPECT_EQ(r.status, 3);
    const auto limit = static_cast<uint64_t>(std::stod(wait) * 1000);
    EXPECT_GE(clock.NowMs() - start, limit);
    EXPECT_LE(clock.NowMs() - start, limit + kOneProbe);
  }
}

TEST_F(CliCommandTest, CtrlCCancelsTheConnection) {
  device.silent[cmdConnect] = 1000;
  interrupts = [this] { return device.requests.size() >= 4 ? 1 : 0; };
  const Result r = Run({"--port", "COM3", "--quiet", "flash", Rom(Image(16384))});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(device.requests.size(), 6u);  // the second probe runs to its end
}

TEST_F(CliCommandTest, PortsListsPortsAndWhatTheSearchSees) {
  devices.entries = {{"ttyACM2", "Caldervonite Bootloader (COM3)", "", ""},
                     {"ttyACM4", "Caldervonite Bootloader (COM5)", "", ""},
                     {"ttyACM5", "Other Thing (COM6)", "", ""},
                     {"ttyACM6", "Caldervonite (COMX)", "", ""}};
  const Result r = Run({"ports"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "COM1\nCOM3\n"
            "device ttyACM2 \"Caldervonite Bootloader (COM3)\" COM3\n"
            "device ttyACM4 \"Caldervonite Bootloader (COM5)\" COM5 (not available: it cannot be "
            "opened)\n"
            "device ttyACM5 \"Other Thing (COM6)\" -\n"
            "device ttyACM6 \"Caldervonite (COMX)\" (no port number: the system gives this device "
            "none)\n");
  EXPECT_TRUE(ports.opened.empty());
}

// A device Windows numbered above the table is listed with its port; what sysfs or the registry
// say reaches the terminal with its control characters escaped, never as they are.
TEST_F(CliCommandTest, PortsShowsPortsAboveTheTableAndEscapesControlCharacters) {
  ports.AddPort(45);
  devices.entries = {{"ttyACM2", "Caldervonite Bootloader (COM45)", "1-1.\x1b[2J", "\a"}};
  const Result r = Run({"ports"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "COM1\nCOM3\nCOM45\n"
            "device ttyACM2 \"Caldervonite Bootloader (COM45)\" COM45 location 1-1.\\x1b[2J "
            "serial \\x07\n");
}

// Windows numbers USB serial devices far above the probed table: a port given there is looked
// at alone and used, with or without waiting for it.
TEST_F(CliCommandTest, InfoOnAGivenPortAboveTheTable) {
  FakeBootloader device45(ports.AddPort(45), clock);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--port", "COM45", "info"},
        std::vector<std::string>{"--port", "COM45", "--wait", "2", "info"}}) {
    SCOPED_TRACE(args.size());
    const Result r = Run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "type 7, version 0x0203\n");
    EXPECT_EQ(ports.opened.back(), 45);
  }
}

}  // namespace
}  // namespace corvane::testing

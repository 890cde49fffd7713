// corvane-cli load-a and load-b in-process on a fake machine: what they print and their exit
// statuses.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/texts.h"
#include "cli_test_fixture.h"
#include "generic_loader_fake_device.h"
#include "platform/files.h"
#include "support/borrowed.h"
#include "support/no_devices.h"
#include "support/temp_dir.h"

namespace corvane::testing {
namespace {

// Runs the command line against two fake ports, with the loader device on port 2 only, so a test
// that got port 1 would hear nothing. The order of the fields matters: ports takes clock, and
// line2 is a reference that the constructor's initializer gets from ports, so both must be
// declared before their users.
class LoaderCliTest : public ::testing::Test {
 protected:
  LoaderCliTest() : line2(ports.AddPort(2)) { ports.AddPort(1); }

  Result Run(std::vector<std::string> args) {
    return RunInProcess(std::move(args), clock, priority, ports, devices, [] { return 0; });
  }
  // Each call writes the same image.bin, so a later image replaces an earlier one within a test.
  std::string File(const Bytes& bytes) {
    const auto path = dir.path() / "image.bin";
    WriteFileAtomically(path, bytes);
    return PathToUtf8(path);
  }

  TempDir dir;
  FakeClock clock;
  FakePortSystem ports{clock};
  FakeLine& line2;
  RecordingPriority priority;
  NoDevices devices;
};

// The clock sets the rate: 14745600 / 1536 = 9600. Type 916 takes one packet per program command,
// so 300 bytes make two blocks of 128 and the last 44 bytes are not sent.
TEST_F(LoaderCliTest, LoadAOnTheGivenPort) {
  FakeLoaderDevice device(line2, clock, 240);
  device.identification = IdentA(916);
  const Result r = Run({"--port", "COM2", "--quiet", "load-a", File(Image(300)), "--clock",
                        "14745600", "--type", "916"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, std::string(text::kLoadDone) + "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(device.Commands(), (std::vector<uint8_t>{1, 2, 10, 20, 10, 20, 6}));
  // The fake records the line's rate as each request arrives, which is how the rate during the
  // load can be told from the 115200 that must be back on the line afterwards.
  for (const auto& request : device.requests) EXPECT_EQ(request.baudRate, 9600u);
  EXPECT_EQ(line2.settings.baudRate, 115200u);
}

// The revision is the upper half of the revision byte: 0x40 gives 4, so --revision 4 loads and 5
// is refused. 1536 bytes are exactly one block for loader B, hence the single command 20.
TEST_F(LoaderCliTest, LoadBChecksTheDeviceWhenAsked) {
  FakeLoaderDevice device(line2, clock, 241);
  device.identification = IdentB(65, 0x40);
  Result r = Run(
      {"--port", "2", "--quiet", "load-b", File(Image(1536)), "--type", "65", "--revision", "4"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, std::string(text::kLoadDone) + "\n");
  EXPECT_EQ(device.Of(20).size(), 1u);

  r = Run(
      {"--port", "2", "--quiet", "load-b", File(Image(1536)), "--type", "65", "--revision", "5"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, std::string(text::kWrongController) + "\n");
  EXPECT_EQ(r.out, "");
}

// The device answers identification and erase but not the first packet, so the load fails after it
// has begun. That is status 1, as opposed to 2 for a load that could not start and 3 for a wait
// that ran out.
TEST_F(LoaderCliTest, FailureOfTheLoadIsStatus1WithItsMessage) {
  FakeLoaderDevice device(line2, clock, 240);
  device.identification = IdentA(663);
  device.deadCommands = {10};
  const Result r = Run({"--port", "COM2", "--quiet", "load-a", File(Image(300))});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, std::string(text::kNoLink) + "\n");
}

TEST_F(LoaderCliTest, WaitRunningOutWhileTheDeviceIsSilentIsStatus3) {
  FakeLoaderDevice device(line2, clock, 240);
  device.silentIdentifies = 1000000;
  const Result r = Run({"--port", "COM2", "--quiet", "--wait", "2", "load-a", File(Image(300))});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, FormatText(text::kCliWaitExpiredFormat, "2") + "\n");
  // Requests must have reached the line: the status has to come from a device that was asked and
  // kept silent, not from a port that was never used.
  EXPECT_FALSE(device.requests.empty());
}

// While the device is not switched on, the loaders tell how long they have waited as the
// bootloader's steps do: a line in a log, an event with --json, at 10 s and 30 s.
TEST_F(LoaderCliTest, AWaitForTheDeviceSaysHowLong) {
  const std::regex line(
      "waiting ([0-9]+) s of 35 s \\(--wait\\): unplug the device and plug it in again, or "
      "restart it; Ctrl\\+C stops");
  const struct {
    const char* command;
    uint8_t address;
    bool json;
  } cases[] = {
      {"load-a", 240, false},
      {"load-a", 240, true},
      {"load-b", 241, false},
      {"load-b", 241, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + (c.json ? " --json" : ""));
    FakeLoaderDevice device(line2, clock, c.address);
    device.silentIdentifies = 1000000;
    // No --quiet here, since the progress reports are what is being read. 35 s leaves room for the
    // reports at 10 s and 30 s and for no third one.
    std::vector<std::string> args{"--port", "COM2", "--wait", "35"};
    if (c.json) args.push_back("--json");
    args.insert(args.end(), {c.command, File(Image(300))});
    const Result r = Run(args);
    EXPECT_EQ(r.status, 3) << r.err;
    std::vector<int> seconds;
    // With --json the events are on standard output; without it the lines are on standard error.
    std::istringstream lines(c.json ? r.out : r.err);
    for (std::string text; std::getline(lines, text);) {
      if (c.json) {
        const nlohmann::json event = nlohmann::json::parse(text);
        // Other events and, in the text form, lines that don't match the whole pattern are passed
        // over, so only the waiting reports are counted.
        if (event.at("event") != "waiting") continue;
        EXPECT_EQ(event.at("step"), c.command);
        seconds.push_back(event.at("elapsed_s").get<int>());
      } else if (std::smatch match; std::regex_match(text, match, line)) {
        seconds.push_back(std::stoi(match[1]));
      }
    }
    ASSERT_EQ(seconds.size(), 2u) << r.out << r.err;
    // A report may come a little after its mark, because time moves on in steps while a connect
    // attempt runs out; the upper bounds keep it near 10 s and before the wait's end at 35 s.
    EXPECT_GE(seconds[0], 10);
    EXPECT_LT(seconds[0], 15);
    EXPECT_GE(seconds[1], 30);
    EXPECT_LT(seconds[1], 35);
  }
}

TEST_F(LoaderCliTest, WaitBoundsOnlyTheWaitForTheDevice) {
  FakeLoaderDevice device(line2, clock, 240);
  device.identification = IdentA(663);
  device.silentIdentifies = 3;  // the first connect attempt goes unanswered
  // The fake calls this before it decides whether to answer, so the unanswered requests take 100
  // ms too.
  device.onRequest = [&](const LoaderRequest&) { clock.Advance(100); };
  // 20 blocks, 60 requests of 100 ms each: the load outlasts --wait by far, and completes.
  const Result r = Run({"--port", "COM2", "--quiet", "--wait", "1", "load-a", File(Image(5120))});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(device.Of(20).size(), 20u);
  EXPECT_EQ(r.out, std::string(text::kLoadDone) + "\n");
}

// Each case is refused from its arguments or its file alone. A folder gets the same message as a
// missing file, and load-b wants --type and --revision together or not at all.
TEST_F(LoaderCliTest, BadUsageIsStatus2BeforeAnyPortIsTouched) {
  const std::string image = File(Image(300));
  const std::string missing = PathToUtf8(dir.path() / "missing.bin");
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"load-a", image}, FormatText(text::kCliLoaderNeedsPortFormat, "load-a")},
      {{"load-b", image}, FormatText(text::kCliLoaderNeedsPortFormat, "load-b")},
      {{"--port", "COM2", "load-a", missing}, FormatText(text::kFileNotFoundFormat, missing)},
      {{"--port", "COM2", "load-b", PathToUtf8(dir.path())},
       FormatText(text::kFileNotFoundFormat, PathToUtf8(dir.path()))},
      {{"--port", "COM2", "load-a", image, "--clock", "0"},
       "corvane-cli: --clock needs the device's clock frequency in Hz, a number above 0, not "
       "\"0\"\nRun \"corvane-cli --help\" for the usage."},
      {{"--port", "COM2", "load-a", image, "--clock", "fast"},
       "corvane-cli: --clock needs the device's clock frequency in Hz, a number above 0, not "
       "\"fast\"\nRun \"corvane-cli --help\" for the usage."},
      {{"--port", "COM2", "load-b", image, "--type", "0x41", "--revision", "16"},
       "corvane-cli: --revision needs a whole number from 0 to 15 (decimal, or hexadecimal with "
       "0x), not \"16\"\nRun \"corvane-cli --help\" for the usage."},
      {{"--port", "COM2", "load-b", image, "--type", "65"},
       std::string(text::kCliLoaderCheckNeedsBoth)},
      {{"--port", "COM2", "load-b", image, "--revision", "1"},
       std::string(text::kCliLoaderCheckNeedsBoth)},
  };
  for (const auto& c : cases) {
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, 2) << c.error;
    EXPECT_EQ(r.err, c.error + "\n");
  }
  // Values just out of range for their fields: a type code has 16 bits, so 70000 is above its
  // 65535, and a revision has four bits, so 16 is above its 15. Only the status is compared here.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--port", "COM2", "load-a", image, "--type", "70000"},
           {"--port", "COM2", "load-b", image, "--type", "65", "--revision", "16"}}) {
    EXPECT_EQ(Run(args).status, 2);
  }
  // Covers all the runs above at once, as they share one set of ports.
  EXPECT_TRUE(ports.opened.empty());
}

// The fixture adds ports 1 and 2 only, so COM7 does not exist. Nothing was loaded, so the status
// is 2 and not the 1 of a failed load.
TEST_F(LoaderCliTest, PortThatCannotBeOpenedCannotStart) {
  const Result r = Run({"--port", "COM7", "--quiet", "load-a", File(Image(300))});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, FormatText(text::kCliPortUnavailableFormat, "COM7") + "\n");
}

}  // namespace
}  // namespace corvane::testing

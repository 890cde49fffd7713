// `corvane-cli flash` as a process against corvane-sim on a pseudo-terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/texts.h"
#include "cli/cycle_texts.h"
#include "cli_test_support.h"

namespace corvane::testing {
namespace {

constexpr int kErasePage = 2, kLoadChunk = 10, kProgramRow = 20, kReadBlock = 5, kPutBuffer = 4,
              kStoreRegion = 7, kReset = 6, kConnect = 1;

bool Contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

class FlashCliTest : public ::testing::Test {
 protected:
  // Starts the emulator with these extra options, saving its flash and trace in the temp dir.
  void StartSim(std::vector<std::string> options = {}) {
    options.insert(options.end(), {"--save-flash", Flash().string(), "--trace", Trace().string()});
    sim_.emplace(options);
  }
  std::filesystem::path Rom(const std::vector<uint8_t>& bytes) {
    const auto path = dir_.path() / "image.rom";
    WriteBytes(path, bytes);
    return path;
  }
  ProcessResult Flash(const std::filesystem::path& rom, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"--port", sim_->Path()};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"flash", rom.string()});
    return RunCli(args);
  }
  // Stops the emulator so that its flash dump and trace are complete.
  void StopSim() { sim_->Stop(); }
  std::filesystem::path Flash() const { return dir_.path() / "flash.bin"; }
  std::filesystem::path Trace() const { return dir_.path() / "sim.trace"; }
  // Until the emulator has heard one more cmdConnect than before (up to a minute).
  void WaitForFirstProbe() {
    const int before = ConnectsHeard();
    for (int i = 0; i < 6000 && ConnectsHeard() == before; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  int ConnectsHeard() const {
    const auto commands = ReceivedCommands(Trace());
    const auto it = commands.find(kConnect);
    return it == commands.end() ? 0 : it->second;
  }

  TempDir dir_;
  std::optional<SimProcess> sim_;
};

TEST_F(FlashCliTest, HalfMegabyteImageLandsInFlash) {
  StartSim();
  const auto image = RomImage(512 * 1024);
  const auto result = Flash(Rom(image));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, std::string(text::kFirmwareDone) + "\n");
  EXPECT_TRUE(Contains(result.err, text::kLoadingFirmware)) << result.err;  // the progress lines
  EXPECT_TRUE(Contains(result.err, "100%"));
  StopSim();
  EXPECT_TRUE(FileBytes(Flash()) == image);
  const auto commands = ReceivedCommands(Trace());
  EXPECT_EQ(commands.at(kErasePage), 32);
  EXPECT_EQ(commands.at(kProgramRow), 32 * 8);
  EXPECT_EQ(commands.at(kLoadChunk), 32 * 512);
  EXPECT_EQ(commands.at(kReset), 1);
}

TEST_F(FlashCliTest, OnlyWholePagesAreProgrammed) {
  StartSim();
  const auto image = RomImage(3 * 16384 + 7);
  const auto result = Flash(Rom(image), {"--quiet"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");  // --quiet: no progress
  StopSim();
  EXPECT_TRUE(FileBytes(Flash()) == std::vector<uint8_t>(image.begin(), image.begin() + 3 * 16384));
}

// The failure rows of the update, each through the emulator's fault injection.
TEST_F(FlashCliTest, DeviceFaultsGiveTheirOutcome) {
  const struct {
    const char* name;
    std::vector<std::string> sim;
    int status;
    std::string_view error;   // on stderr; empty: none
    bool programmed;          // the flash holds the image afterwards
    std::string values = "";  // the line under the error that names the values
  } cases[] = {
      {"erase silent for two commands", {"--fault", "silent:cmd=2:count=6"}, 0, "", true},
      {"erase silent for three commands",
       {"--fault", "silent:cmd=2:count=9"},
       1,
       text::kNoLink,
       false},
      {"status 3 once", {"--fault", "status:cmd=20:value=3"}, 0, "", true},
      {"status 1 three times",
       {"--fault", "status:cmd=20:value=1:count=3"},
       1,
       text::kAddressingFault1,
       false},
      {"silent chunk", {"--fault", "silent:cmd=10:skip=70:count=3"}, 1, text::kNoLink, false},
      {"busy chunk", {"--fault", "busy:cmd=10:count=3"}, 1, text::kBusy, false},
      // A read is asked for again: one request unanswered at every attempt costs nothing more.
      {"settings header unanswered once", {"--fault", "silent:cmd=5:count=3"}, 0, "", true},
      {"settings header unreadable", {"--fault", "silent:cmd=5:count=9"}, 1, text::kNoLink, true},
      {"settings header not stored",
       {"--fault", "checksum:cmd=7:count=3"},
       1,
       "RS232. Ошибка обмена.(0)",
       true},
      {"reset unanswered", {"--fault", "silent:cmd=6:count=0"}, 0, "", true},
      {"another device type",
       {"--type", "2"},
       1,
       text::kTypeMismatch,
       false,
       "The file is for device type 1, version 0x0100; the device is type 2, version 0x0100.\n"},
      {"another version",
       {"--device-version", "0x0101"},
       1,
       text::kTypeMismatch,
       false,
       "The file is for device type 1, version 0x0100; the device is type 1, version 0x0101.\n"},
  };
  const auto image = RomImage(16384 + 7);
  const std::vector<uint8_t> pages(image.begin(), image.begin() + 16384);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartSim(c.sim);
    const auto result = Flash(Rom(image), {"--quiet"});
    StopSim();
    EXPECT_EQ(result.status, c.status) << result.err;
    if (c.error.empty()) {
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(result.out, std::string(text::kFirmwareDone) + "\n");
    } else {
      // Once a page was erased the run says that the firmware is incomplete.
      const bool erased = c.error != text::kTypeMismatch;
      EXPECT_EQ(result.err,
                std::string(c.error) + "\n" + c.values +
                    (erased ? std::string(cli::cli_text::kFirmwareIncomplete) + "\n" : ""));
      EXPECT_EQ(result.out, "");  // no closing message
    }
    const auto flash = FileBytes(Flash());
    if (c.programmed) {
      EXPECT_TRUE(flash == pages);
    } else {
      EXPECT_FALSE(flash == pages);
    }
  }
}

TEST_F(FlashCliTest, TypeMismatchErasesNothing) {
  StartSim({"--type", "9"});
  const auto result = Flash(Rom(RomImage(16384)));
  StopSim();
  EXPECT_EQ(result.status, 1);
  const auto commands = ReceivedCommands(Trace());
  EXPECT_EQ(commands.count(kErasePage), 0u);
  EXPECT_EQ(commands.count(kReadBlock) + commands.count(kPutBuffer) + commands.count(kStoreRegion) +
                commands.count(kReset),
            0u);
}

TEST_F(FlashCliTest, UnusableFileIsRefusedBeforeTheDeviceIsTouched) {
  StartSim();
  WriteBytes(dir_.path() / "short.rom", {1, 0, 1, 0, 0, 0});
  for (const std::string name : {"short.rom", "missing.rom"}) {
    SCOPED_TRACE(name);
    const auto result = Flash(dir_.path() / name);
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(Contains(result.err, (dir_.path() / name).string())) << result.err;
  }
  StopSim();
  EXPECT_TRUE(ReceivedCommands(Trace()).empty());
}

TEST_F(FlashCliTest, WaitGivesUpOnASilentBootloader) {
  StartSim({"--fault", "silent:cmd=1:count=0"});
  const auto started = std::chrono::steady_clock::now();
  const auto result = Flash(Rom(RomImage(16384)), {"--wait", "1", "--quiet"});
  const auto took = std::chrono::steady_clock::now() - started;
  StopSim();
  EXPECT_EQ(result.status, 3) << result.err;
  EXPECT_TRUE(Contains(result.err, "--wait")) << result.err;
  EXPECT_EQ(result.out, "");
  // One probe (three attempts) at 0 s; the pause after it ends when the second is up. The
  // bound only tells a pause cut short from one of 3 s on a machine of any speed.
  EXPECT_LT(took, std::chrono::seconds(30));
  const auto commands = ReceivedCommands(Trace());
  EXPECT_EQ(commands.at(kConnect), 3);
  EXPECT_EQ(commands.size(), 1u);
}

TEST_F(FlashCliTest, CtrlCCancelsAtTheNextCheckAndTwiceQuitsAtOnce) {
  StartSim({"--fault", "silent:cmd=1:count=0"});
  const auto rom = Rom(RomImage(16384));
  {
    CliProcess cli({"--port", sim_->Path(), "--quiet", "flash", rom.string()});
    WaitForFirstProbe();  // the handler is in place by then, however slow the start
    cli.Interrupt();
    EXPECT_EQ(cli.Wait(60000), 3);
    EXPECT_TRUE(Contains(cli.Err(), text::kCliCancelRequested)) << cli.Err();
    EXPECT_EQ(cli.Out(), "");
  }
  {
    CliProcess cli({"--port", sim_->Path(), "--quiet", "flash", rom.string()});
    WaitForFirstProbe();
    cli.Interrupt();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cli.Interrupt();
    // Only the second press's own way out prints this; how fast it came is the machine's.
    EXPECT_EQ(cli.Wait(60000), 3);
    EXPECT_TRUE(Contains(cli.Err(), text::kCliInterrupted)) << cli.Err();
  }
  // The port was given back both times: the device can be reached again.
  const auto ports = RunCli({"--port", sim_->Path(), "ports"});
  EXPECT_TRUE(Contains(ports.out, sim_->Path())) << ports.out;
}

}  // namespace
}  // namespace corvane::testing

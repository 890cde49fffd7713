// corvane-cli as a process against corvane-sim when its output goes away, when Ctrl+C comes
// while the firmware is written, and when a signal ends a --json run.
#include <signal.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/texts.h"
#include "cli_test_support.h"
#include "cycle_settings.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

bool Contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// A progress event of the firmware update: its gauge shows, the flash is being written.
bool FlashProgress(const std::string& line) {
  const nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
  return event.is_object() && event.value("event", "") == "progress" &&
         event.value("step", "") == "flash";
}

std::vector<nlohmann::json> Events(const std::string& out) {
  std::vector<nlohmann::json> events;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    events.push_back(nlohmann::json::parse(line, nullptr, false));
  }
  return events;
}

// The emulator with the device's own flash timing (a page in about 83 ms, so that a firmware
// update lasts seconds), its flash, settings and trace saved in the temp folder.
class CliOutputTest : public ::testing::Test {
 protected:
  CliOutputTest() {
    fs::create_directories(Backups());
    WriteBytes(dir_.path() / "start.bin", CycleSettings());
  }
  void StartSim(std::vector<std::string> more = {}) {
    std::vector<std::string> options{"--settings",      (dir_.path() / "start.bin").string(),
                                     "--save-settings", Saved().string(),
                                     "--save-flash",    Flash().string(),
                                     "--trace",         Trace().string(),
                                     "--flash-timing"};
    options.insert(options.end(), more.begin(), more.end());
    sim_.emplace(options);
  }
  // A firmware image of `pages` whole pages.
  fs::path Rom(size_t pages) {
    const fs::path path = dir_.path() / "new.rom";
    WriteBytes(path, RomImage(pages * 16384 + 7));
    return path;
  }
  std::vector<uint8_t> Pages(size_t pages) {
    const std::vector<uint8_t> image = RomImage(pages * 16384 + 7);
    return {image.begin(), image.begin() + static_cast<std::ptrdiff_t>(pages * 16384)};
  }
  // The update's mark in the settings header: the new firmware is to reset its settings.
  bool MarkedForReset() {
    const std::vector<uint8_t> settings = FileBytes(Saved());
    return settings.size() == 4096 && settings[16] == 0x00 && settings[17] == 0x55 &&
           settings[18] == 0xFF && settings[19] == 0xAA;
  }
  int Received(int command) {
    const auto commands = ReceivedCommands(Trace());
    const auto it = commands.find(command);
    return it == commands.end() ? 0 : it->second;
  }
  fs::path Saved() const { return dir_.path() / "saved.bin"; }
  fs::path Flash() const { return dir_.path() / "flash.bin"; }
  fs::path Trace() const { return dir_.path() / "sim.trace"; }
  fs::path Backups() const { return dir_.path() / "backups"; }

  TempDir dir_;
  std::optional<SimProcess> sim_;
};

// `… | head`: the reader goes while the flash is written. The update runs to its end (the
// device is marked for its settings' reset and restarted), the run stops at its next safe
// point, and the exit status says that output was lost.
TEST_F(CliOutputTest, OutputThatGoesAwayWhileTheFlashIsWrittenLetsTheUpdateEnd) {
  constexpr size_t kPages = 32;
  const auto flashLine = [](const std::string& line) { return Contains(line, "... 0%"); };
  const struct {
    const char* name;
    std::vector<std::string> args;
    PipedCli::Stream lost;
    std::function<bool(const std::string&)> seen;  // the line after which the reader goes
    bool cycle;
  } cases[] = {
      {"flash --json | head", {"--json", "flash"}, PipedCli::kOut, FlashProgress, false},
      {"cycle --json | head",
       {"--json", "cycle", "--dir", Backups().string()},
       PipedCli::kOut,
       FlashProgress,
       true},
      {"flash 2>&1 | head", {"flash"}, PipedCli::kErr, flashLine, false},
  };
  const fs::path rom = Rom(kPages);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartSim();
    std::vector<std::string> args{"--port", sim_->Path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    if (c.cycle) {
      args.insert(args.end() - 2, rom.string());
    } else {
      args.push_back(rom.string());
    }
    PipedCli cli(args);
    ASSERT_TRUE(cli.WaitFor(c.lost, c.seen)) << cli.Out() << cli.Err();
    cli.Close(c.lost);
    EXPECT_EQ(cli.Wait(), 4) << cli.Err();
    sim_->Stop();
    EXPECT_TRUE(FileBytes(Flash()) == Pages(kPages));
    EXPECT_TRUE(MarkedForReset());
    EXPECT_EQ(Received(kReset), 1);
    if (c.lost == PipedCli::kOut) {
      EXPECT_TRUE(Contains(cli.Err(), text::kCliOutputLost)) << cli.Err();
    }
    if (c.cycle) {
      // The cycle's next step would have waited for the device: it stopped there instead, and
      // said where the backup is.
      EXPECT_EQ(Received(kPrepareRegion), 0);
      EXPECT_TRUE(Contains(cli.Err(), "Цикл остановлен на шаге 3")) << cli.Err();
    }
  }
}

// Ctrl+C while the flash is written: the first press warns and the update goes on; the second
// stops it after the page being written; the third quits at once.
TEST_F(CliOutputTest, CtrlCWhileTheFlashIsWrittenWarnsThenStopsAtAPageBoundary) {
  constexpr size_t kPages = 64;
  const struct {
    const char* name;
    int presses;
    int status;
  } cases[] = {
      {"one press", 1, 0},
      {"two presses", 2, 3},
  };
  const fs::path rom = Rom(kPages);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartSim();
    PipedCli cli({"--port", sim_->Path(), "--json", "flash", rom.string()});
    ASSERT_TRUE(cli.WaitFor(PipedCli::kOut, FlashProgress)) << cli.Err();
    cli.Signal(SIGINT);
    ASSERT_TRUE(cli.WaitFor(PipedCli::kErr, text::kCliProgrammingWarning)) << cli.Err();
    // The update went on after the warning.
    const size_t told = cli.Out().size();
    ASSERT_TRUE(cli.WaitFor(PipedCli::kOut,
                            [&cli, told](const std::string&) { return cli.Out().size() > told; }));
    if (c.presses == 2) {
      cli.Signal(SIGINT);
      ASSERT_TRUE(cli.WaitFor(PipedCli::kErr, text::kCliCancelRequested)) << cli.Err();
    }
    EXPECT_EQ(cli.Wait(), c.status) << cli.Err();
    sim_->Stop();
    const std::vector<nlohmann::json> events = Events(cli.Out());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().at("event"), "finished");
    EXPECT_EQ(events.back().at("exit_status"), c.status);
    const int pages = Received(kErasePage), rows = Received(kProgramRow);
    if (c.presses == 1) {
      EXPECT_TRUE(FileBytes(Flash()) == Pages(kPages));
      EXPECT_TRUE(MarkedForReset());
    } else {
      // Whole pages only, and not the device's restart.
      EXPECT_LT(pages, static_cast<int>(kPages));
      EXPECT_EQ(rows, pages * 8);
      EXPECT_EQ(Received(kReset), 0);
      EXPECT_FALSE(MarkedForReset());
    }
  }
}

// A signal that ends a --json run while it waits for a silent bootloader: the closing event
// is still the last line, whole.
TEST_F(CliOutputTest, ASignalThatEndsAJsonRunLeavesTheClosingEventLast) {
  const struct {
    const char* name;
    std::vector<int> signals;
    int status;
  } cases[] = {
      {"SIGTERM", {SIGTERM}, 128 + SIGTERM},
      {"SIGHUP", {SIGHUP}, 128 + SIGHUP},
      {"Ctrl+C twice", {SIGINT, SIGINT}, 3},
  };
  StartSim({"--fault", "silent:cmd=1:count=0"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PipedCli cli({"--port", sim_->Path(), "--json", "backup", "--dir", Backups().string()});
    ASSERT_TRUE(cli.WaitFor(PipedCli::kOut, "step_started")) << cli.Err();
    // (The second Ctrl+C may come after the first has already ended the run; the handler's own
    // way out is checked in-process.)
    for (size_t i = 0; i < c.signals.size(); ++i) {
      cli.Signal(c.signals[i]);
      if (i + 1 < c.signals.size()) {
        ASSERT_TRUE(cli.WaitFor(PipedCli::kErr, text::kCliCancelRequested)) << cli.Err();
      }
    }
    EXPECT_EQ(cli.Wait(), c.status) << cli.Err();
    const std::vector<nlohmann::json> events = Events(cli.Out());
    // A run that its first Ctrl+C ended before the second came also told its step's end.
    const size_t expected = c.signals.size() > 1 && events.size() == 3 ? 3 : 2;
    ASSERT_EQ(events.size(), expected) << cli.Out();
    EXPECT_EQ(events.front().at("event"), "step_started");
    if (expected == 3) {
      EXPECT_EQ(events[1].at("event"), "step_finished");
    }
    const nlohmann::json& last = events.back();
    EXPECT_EQ(last.at("event"), "finished");
    EXPECT_EQ(last.at("command"), "backup");
    EXPECT_EQ(last.at("exit_status"), c.status);
    EXPECT_TRUE(last.at("duration_ms").is_number_unsigned());
  }
  // No backup file, nor a temporary one, was left.
  EXPECT_EQ(FolderNames(Backups()), std::vector<std::string>{});
}

TEST_F(CliOutputTest, ACommandLineThatCannotBeParsedStillEndsTheJsonStream) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--json", "frobnicate"},
        std::vector<std::string>{"--json", "flash", "--no-such-option", "x.rom"},
        std::vector<std::string>{"--json"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const ProcessResult r = RunCli(args);
    EXPECT_EQ(r.status, 2);
    const std::vector<nlohmann::json> events = Events(r.out);
    ASSERT_EQ(events.size(), 1u) << r.out;
    EXPECT_EQ(events[0].at("event"), "finished");
    EXPECT_EQ(events[0].at("exit_status"), 2);
    EXPECT_FALSE(events[0].at("message").get<std::string>().empty());
    EXPECT_TRUE(Contains(r.err, events[0].at("message").get<std::string>())) << r.err;
  }
}

}  // namespace
}  // namespace corvane::testing

// Input that cannot serve a run, given to corvane-cli as a process: refused with status 2 and
// one line saying why, before anything is sent to the device (corvane-sim); and a trace that
// fails during the run, which the run survives.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/texts.h"
#include "cli_test_support.h"
#include "settings/backup_file.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

bool Contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// corvane-cli under a file size limit of `blocks` blocks, as `ulimit -f` sets it.
ProcessResult RunCliWithFileSizeLimit(int blocks, const std::vector<std::string>& args) {
  std::vector<std::string> shell{
      "-c", "ulimit -f " + std::to_string(blocks) + " && exec \"$0\" \"$@\"", CORVANE_CLI_PATH};
  shell.insert(shell.end(), args.begin(), args.end());
  return RunProcess("/bin/sh", shell, 60000);
}

TEST(CliInputTest, InputThatCannotServeTheRunIsRefusedBeforeTheDeviceIsTouched) {
  TempDir dir;
  const fs::path backups = dir.path() / "backups";
  fs::create_directories(backups);
  const fs::path fifo = dir.path() / "trace.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path shortBackup = dir.path() / "short.nast";
  WriteBytes(shortBackup, std::vector<uint8_t>(kMinimumRestorableFileSize - 1, 0x11));
  const fs::path trace = dir.path() / "sim.trace";
  SimProcess sim({"--trace", trace.string()});
  const std::string backup = "backup";

  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string says;  // a part of the one line on stderr
    int fileSizeLimit = -1;
    int lines = 1;  // two where a line with the values follows the message
  } cases[] = {
      {"--trace names a FIFO", {"--trace", fifo.string(), backup}, "not a regular file"},
      {"--trace names a device", {"--trace", "/dev/null", backup}, "not a regular file"},
      {"--trace names the device's own port",
       {"--trace", sim.Path(), backup},
       "not a regular file"},
      {"--trace names a folder", {"--trace", dir.path().string(), backup}, "not a regular file"},
      {"--trace in a missing folder",
       {"--trace", (dir.path() / "none" / "t.txt").string(), backup},
       "cannot be opened for appending"},
      {"a .nast too short to be a backup",
       {"restore", shortBackup.string(), "--yes"},
       std::string(text::kSettingsFileTooShort),
       -1,
       2},
      {"no room for the backup file", {backup}, "нет места", 0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"--port", sim.Path(), "--quiet"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    if (c.args.back() == backup) args.insert(args.end(), {"--dir", backups.string()});
    const ProcessResult r =
        c.fileSizeLimit >= 0 ? RunCliWithFileSizeLimit(c.fileSizeLimit, args) : RunCli(args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), c.lines) << r.err;
    EXPECT_TRUE(Contains(r.err, c.says)) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(FolderNames(backups), std::vector<std::string>{});
  }
  sim.Stop();
  EXPECT_TRUE(ReceivedCommands(trace).empty()) << FileText(trace);
}

// The trace cannot take a byte (the file size limit is 0): said once, and the update goes on.
TEST(CliInputTest, ATraceThatFailsDuringTheRunIsSaidOnceAndTheStepGoesOn) {
  TempDir dir;
  const fs::path flash = dir.path() / "flash.bin";
  SimProcess sim({"--save-flash", flash.string()});
  const fs::path rom = dir.path() / "new.rom";
  const std::vector<uint8_t> image = RomImage(2 * 16384 + 7);
  WriteBytes(rom, image);
  const fs::path trace = dir.path() / "cli.trace";
  const ProcessResult r = RunCliWithFileSizeLimit(
      0, {"--port", sim.Path(), "--quiet", "--trace", trace.string(), "flash", rom.string()});
  sim.Stop();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "--trace " + trace.string() + ": " + std::strerror(EFBIG) +
                       ": the trace is incomplete\n");
  EXPECT_EQ(r.out, std::string(text::kFirmwareDone) + "\n");
  EXPECT_TRUE(FileBytes(flash) == std::vector<uint8_t>(image.begin(), image.begin() + 2 * 16384));
}

}  // namespace
}  // namespace corvane::testing

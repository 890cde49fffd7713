// `corvane-cli cycle` as a process against corvane-sim, which leaves the line at the reset and
// comes back on the same path, as a replugged device does.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/texts.h"
#include "cli_test_support.h"
#include "cycle_settings.h"
#include "settings/backup_file.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

bool Contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

class CycleCliTest : public ::testing::Test {
 protected:
  CycleCliTest() {
    fs::create_directories(Backups());
    WriteBytes(Rom(), RomImage(2 * 16384 + 7));
    WriteBytes(dir_.path() / "start.bin", CycleSettings());
  }
  // The emulator behind a link at Port(); after a reset it is away for `awayMs` and its new
  // firmware starts with its regions cleared.
  void StartSim(std::vector<std::string> more = {}, const std::string& awayMs = "300") {
    std::vector<std::string> options{"--settings",
                                     (dir_.path() / "start.bin").string(),
                                     "--save-settings",
                                     Saved().string(),
                                     "--trace",
                                     Trace().string(),
                                     "--link",
                                     Port(),
                                     "--replug-after-reset",
                                     awayMs,
                                     "--new-firmware-resets-settings"};
    options.insert(options.end(), more.begin(), more.end());
    sim_.emplace(options);
  }
  ProcessResult Cycle(std::vector<std::string> more = {}) {
    std::vector<std::string> args{"--port",       Port(),  "--quiet",         "cycle",
                                  Rom().string(), "--dir", Backups().string()};
    args.insert(args.end(), more.begin(), more.end());
    return RunCli(args, 120000);
  }
  std::string Port() const { return (dir_.path() / "ttyCV0").string(); }
  fs::path Rom() const { return dir_.path() / "new.rom"; }
  fs::path Saved() const { return dir_.path() / "saved.bin"; }
  fs::path Trace() const { return dir_.path() / "sim.trace"; }
  fs::path Backups() const { return dir_.path() / "backups"; }
  std::vector<fs::path> BackupFiles() const {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(Backups())) files.push_back(entry.path());
    return files;
  }

  TempDir dir_;
  std::optional<SimProcess> sim_;
};

TEST_F(CycleCliTest, TheSettingsClearedByTheNewFirmwareAreWrittenBackAndVerified) {
  StartSim();
  const ProcessResult r = Cycle();
  sim_->Stop();
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  ASSERT_EQ(BackupFiles().size(), 1u);
  const fs::path backup = BackupFiles()[0];
  EXPECT_TRUE(Contains(r.out, "Цикл завершён: прошивка загружена, настройки записаны и проверены"))
      << r.out;
  EXPECT_TRUE(Contains(r.out, backup.string())) << r.out;
  EXPECT_TRUE(Contains(r.out, text::kSettingsWritten)) << r.out;
  // The flash's advice to unplug the device in 10 s is not the cycle's: it watches the restart.
  EXPECT_FALSE(Contains(r.out + r.err, text::kFirmwareDone)) << r.out << r.err;

  // Everything but block 0 (the update's mark, cleared by the new firmware) is as before.
  const std::vector<uint8_t> original = CycleSettings();
  const std::vector<uint8_t> after = FileBytes(Saved());
  ASSERT_EQ(after.size(), 4096u);
  EXPECT_TRUE(std::equal(after.begin() + 32, after.end(), original.begin() + 32));
  const std::string trace = FileText(Trace());
  EXPECT_TRUE(Contains(trace, "regions cleared")) << trace;
  EXPECT_TRUE(Contains(trace, "the device is back")) << trace;

  ExpectOneWholeCycle(ReceivedCommands(Trace()));
}

// Answers that come late or twice anywhere in the cycle cost it seconds (measured by the
// irregularity benchmark, never here); what it leaves in the device is exactly right.
TEST_F(CycleCliTest, LateAndDoubledAnswersStillLeaveExactlyTheSettingsBack) {
  struct Case {
    const char* what;
    std::string fault;
  };
  // cmdReadBlock requests: the backup's 127, the update's header, the restore's 127 before its
  // writes and 127 after them.
  const Case cases[] = {
      {"a backup block 500 ms late", "late:cmd=5:skip=60:ms=500"},
      {"a block before the restore's writes 500 ms late", "late:cmd=5:skip=190:ms=500"},
      {"a block read back twice, the copy 400 ms later", "duplicate:cmd=5:skip=300:ms=400"},
      {"every piece acknowledged twice", "duplicate:cmd=4:count=0:ms=1"},
  };
  const std::vector<uint8_t> original = CycleSettings();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& file : BackupFiles()) fs::remove(file);
    StartSim({"--fault", c.fault});
    const ProcessResult r = Cycle();
    sim_->Stop();
    sim_.reset();
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    const std::vector<uint8_t> after = FileBytes(Saved());
    ASSERT_EQ(after.size(), 4096u);
    EXPECT_TRUE(std::equal(after.begin() + 32, after.end(), original.begin() + 32));
  }
}

TEST_F(CycleCliTest, ARestoreRefusedForTheNewLayoutKeepsTheBackupAndSaysSo) {
  StartSim({"--new-firmware-layout", "0x0306"});
  const ProcessResult r = Cycle();
  sim_->Stop();
  EXPECT_EQ(r.status, 1) << r.err;
  ASSERT_EQ(BackupFiles().size(), 1u);
  const fs::path backup = BackupFiles()[0];
  EXPECT_EQ(FileBytes(backup).size(), 4066u);
  EXPECT_TRUE(Contains(r.err, text::kLayoutVersionMismatch)) << r.err;
  EXPECT_TRUE(Contains(r.err, "у новой прошивки другая раскладка настроек")) << r.err;
  EXPECT_TRUE(Contains(r.err, backup.string())) << r.err;
  const auto commands = ReceivedCommands(Trace());
  EXPECT_EQ(commands.count(kPrepareRegion), 0u);
  EXPECT_EQ(commands.at(kStoreRegion), 1);  // the update's own mark only
}

TEST_F(CycleCliTest, ASettingStoredWronglyFailsTheVerificationNamingRegionAndBackup) {
  // Region 3's first piece is stored with one bit changed: before it come the update's own
  // cmdPutBuffer and region 1's two pieces.
  StartSim({"--fault", "corrupt:cmd=4:skip=3"});
  const ProcessResult r = Cycle();
  sim_->Stop();
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(Contains(r.err, "область 3 (смещение 400, 196 байт)")) << r.err;
  ASSERT_EQ(BackupFiles().size(), 1u);
  EXPECT_TRUE(Contains(r.err, "corvane-cli restore " + BackupFiles()[0].string())) << r.err;
  EXPECT_FALSE(Contains(r.out, text::kSettingsWritten)) << r.out;
}

TEST_F(CycleCliTest, AnotherDeviceComingBackAfterTheResetGetsNothing) {
  StartSim({"--type-after-reset", "9"});
  const ProcessResult r = Cycle();
  sim_->Stop();
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(Contains(r.err, "ответил МК (тип 9, версия 0x0100), а ожидался МК (тип 1")) << r.err;
  EXPECT_TRUE(Contains(r.err, "после перезапуска на связи другой МК")) << r.err;
  ASSERT_EQ(BackupFiles().size(), 1u);
  EXPECT_TRUE(Contains(r.err, "corvane-cli restore " + BackupFiles()[0].string())) << r.err;
  const auto commands = ReceivedCommands(Trace());
  EXPECT_EQ(commands.count(kPrepareRegion), 0u);
  EXPECT_EQ(commands.at(kStoreRegion), 1);      // the update's own mark only
  EXPECT_EQ(commands.at(kReadBlock), 127 + 1);  // the backup and the update's header
}

TEST_F(CycleCliTest, AFirmwareForAnotherDeviceEndsTheCycleBeforeAnythingIsRead) {
  StartSim();
  WriteBytes(Rom(), RomImage(2 * 16384 + 7, 2));
  const ProcessResult r = Cycle();
  sim_->Stop();
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(Contains(r.err, text::kTypeMismatch)) << r.err;
  EXPECT_TRUE(Contains(r.err, "МК не изменён")) << r.err;
  EXPECT_TRUE(BackupFiles().empty());
  const auto commands = ReceivedCommands(Trace());
  EXPECT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands.at(kConnect), 1);
}

TEST_F(CycleCliTest, AStorePastItsRegionFailsTheVerification) {
  // The first store is the update's own mark; the restore's first region then writes 255
  // bytes past its end.
  StartSim({"--fault", "overrun:cmd=7:skip=1"});
  const ProcessResult r = Cycle();
  sim_->Stop();
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(Contains(r.err, "Проверка записи не пройдена: блок")) << r.err;
  EXPECT_TRUE(Contains(r.err, "хотя восстановление туда не писало")) << r.err;
  EXPECT_TRUE(Contains(r.err, "записаны не полностью или не так, как в копии")) << r.err;
  EXPECT_FALSE(Contains(r.out, "Цикл завершён")) << r.out;
}

TEST_F(CycleCliTest, ABackupFileReplacedDuringTheWaitIsNotWrittenIntoTheDevice) {
  // The device stays away for two seconds after its reset: time to replace the file.
  StartSim({}, "2000");
  PipedCli cli({"--port", Port(), "--quiet", "cycle", Rom().string(), "--dir", Backups().string()});
  ASSERT_TRUE(cli.WaitFor(PipedCli::kErr, "Шаг 3 из 4")) << cli.Err();
  ASSERT_EQ(BackupFiles().size(), 1u);
  const fs::path first = BackupFiles()[0];
  const std::vector<uint8_t> saved = FileBytes(first);
  std::vector<uint8_t> other = saved;
  other[100] ^= 0xFF;
  WriteBytes(first, other);
  const int status = cli.Wait();
  sim_->Stop();
  EXPECT_EQ(status, 1) << cli.Err();
  EXPECT_TRUE(Contains(cli.Err(), "изменился или пропал после сохранения")) << cli.Err();
  // What the cycle saved is written anew, and named.
  ASSERT_EQ(BackupFiles().size(), 2u);
  for (const fs::path& file : BackupFiles()) {
    if (file == first) continue;
    EXPECT_EQ(FileBytes(file), saved);
    EXPECT_TRUE(Contains(cli.Err(), "corvane-cli restore " + file.string())) << cli.Err();
  }
  EXPECT_EQ(ReceivedCommands(Trace()).count(kPrepareRegion), 0u);
}

// With --json every line on stdout is one event of the documented format; the person's text
// is on stderr.
TEST_F(CycleCliTest, JsonEventsTellTheWholeCycleLineByLine) {
  StartSim();
  std::vector<std::string> args{"--port",       Port(),  "--json",          "cycle",
                                Rom().string(), "--dir", Backups().string()};
  const ProcessResult r = RunCli(args, 120000);
  sim_->Stop();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(r.err, text::kSettingsWritten)) << r.err;

  std::vector<nlohmann::json> events;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    SCOPED_TRACE(line);
    nlohmann::json event;
    ASSERT_NO_THROW(event = nlohmann::json::parse(line));
    ASSERT_TRUE(event.is_object());
    EXPECT_EQ(event.at("version"), 1);
    ASSERT_TRUE(event.at("event").is_string());
    events.push_back(event);
  }
  ASSERT_FALSE(events.empty());

  std::vector<std::string> started, finished;
  std::set<std::string> progressOf;
  std::string written;
  int devices = 0;
  for (const auto& e : events) {
    const std::string name = e.at("event");
    if (name == "step_started") started.push_back(e.at("step"));
    if (name == "step_finished") {
      finished.push_back(e.at("step"));
      EXPECT_EQ(e.at("outcome"), "completed") << e;
      EXPECT_EQ(e.at("exit_status"), 0);
      EXPECT_TRUE(e.at("duration_ms").is_number_unsigned());
      EXPECT_TRUE(e.at("message").is_string());
    }
    if (name == "file_written") written = e.at("path");
    if (name == "progress") {
      progressOf.insert(e.at("step").get<std::string>());
      EXPECT_LE(e.at("percent").get<int>(), 100);
      if (e.at("step") == "flash") {
        EXPECT_EQ(e.at("pages_total"), 2);
        EXPECT_EQ(e.at("bytes_total"), 2 * 16384);
        EXPECT_LE(e.at("bytes_done").get<int>(), 2 * 16384);
      }
    }
    if (name == "device") {
      ++devices;
      EXPECT_EQ(e.at("type"), 1);
      EXPECT_EQ(e.at("device_version"), "0x0100");
    }
  }
  const std::vector<std::string> steps{"backup", "flash", "wait", "restore"};
  EXPECT_EQ(started, steps);
  EXPECT_EQ(finished, steps);
  EXPECT_EQ(progressOf, (std::set<std::string>{"backup", "flash", "restore"}));
  EXPECT_EQ(devices, 3);  // as each of backup, flash and restore met it
  ASSERT_EQ(BackupFiles().size(), 1u);
  EXPECT_EQ(written, BackupFiles()[0].string());
  const auto& last = events.back();
  EXPECT_EQ(last.at("event"), "finished");
  EXPECT_EQ(last.at("command"), "cycle");
  EXPECT_EQ(last.at("exit_status"), 0);
  EXPECT_TRUE(Contains(last.at("message").get<std::string>(), "Цикл завершён")) << last;
}

TEST_F(CycleCliTest, AnUnusableFirmwareFileIsRefusedBeforeTheDeviceIsTouched) {
  StartSim();
  WriteBytes(Rom(), {1, 2, 3});
  const ProcessResult r = Cycle();
  const ProcessResult missing =
      RunCli({"--port", Port(), "cycle", (dir_.path() / "none.rom").string()});
  sim_->Stop();
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(missing.status, 2) << missing.err;
  EXPECT_TRUE(BackupFiles().empty());
  EXPECT_TRUE(ReceivedCommands(Trace()).empty());
}

}  // namespace
}  // namespace corvane::testing

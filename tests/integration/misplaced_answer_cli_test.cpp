// corvane-cli against corvane-sim answering late, twice or short: a step either ends with
// exactly the right data, or fails; never a wrong file or a wrong header with exit status 0.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_test_support.h"
#include "settings/backup_file.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

// 4096 bytes of settings memory, every block unlike every other.
std::vector<uint8_t> Memory() {
  std::vector<uint8_t> memory(4096);
  uint32_t x = 0x9E3779B9;
  for (auto& b : memory) {
    x = x * 1664525 + 1013904223;
    b = static_cast<uint8_t>(x >> 24);
  }
  return memory;
}

class MisplacedAnswerTest : public ::testing::Test {
 protected:
  void StartSim(const std::vector<std::string>& faults) {
    WriteBytes(dir_.path() / "start.bin", Memory());
    std::vector<std::string> options{"--settings", (dir_.path() / "start.bin").string(),
                                     "--save-settings", Saved().string()};
    options.insert(options.end(), faults.begin(), faults.end());
    sim_.emplace(options);
  }
  ProcessResult Cli(std::vector<std::string> command) {
    std::vector<std::string> args{"--port", sim_->Path(), "--quiet"};
    args.insert(args.end(), command.begin(), command.end());
    return RunCli(args, 120000);
  }
  fs::path Saved() const { return dir_.path() / "saved.bin"; }
  fs::path Folder() {
    const fs::path folder = dir_.path() / "backups";
    fs::create_directories(folder);
    return folder;
  }
  std::vector<fs::path> Files() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(Folder())) files.push_back(entry.path());
    return files;
  }

  TempDir dir_;
  std::optional<SimProcess> sim_;
};

TEST_F(MisplacedAnswerTest, ABackupIsExactOrNotWritten) {
  struct Case {
    const char* what;
    std::vector<std::string> faults;
  };
  // The backup reads with 100 ms for an answer: 150 to 500 ms late is after its time-out.
  // (The other kinds are covered on the fake line in the unit tests.)
  const Case cases[] = {
      {"one answer 170 ms late", {"--fault", "late:cmd=5:skip=10:ms=170"}},
      {"every answer from block 19 on 265 ms late",
       {"--fault", "late:cmd=5:skip=18:count=0:ms=265"}},
      {"an answer sent twice", {"--fault", "duplicate:cmd=5:skip=30"}},
      {"the connection's answer short", {"--fault", "short:cmd=1:value=1"}},
  };
  const std::vector<uint8_t> memory = Memory();
  const std::vector<uint8_t> image(memory.begin() + 32, memory.end());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& file : Files()) fs::remove(file);
    StartSim(c.faults);
    const ProcessResult r = Cli({"backup", "--dir", Folder().string()});
    sim_->Stop();
    if (r.status == 0) {
      ASSERT_EQ(Files().size(), 1u);
      const BackupContents contents = ReadBackupFile(FileBytes(Files()[0]));
      EXPECT_EQ(contents.image, image) << "a wrong backup with exit status 0";
    } else {
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_TRUE(Files().empty());
    }
  }
}

// The update's closing steps store the settings header back with bytes 0 to 15 as read: they
// must be the device's own, whatever answers its reading got.
TEST_F(MisplacedAnswerTest, TheUpdateNeverStoresAHeaderItDidNotRead) {
  struct Case {
    const char* what;
    std::vector<std::string> faults;
  };
  const Case cases[] = {
      {"the header's answer without data", {"--fault", "short:cmd=5"}},
      {"every answer to it without data", {"--fault", "short:cmd=5:count=0"}},
      {"the header's answer late", {"--fault", "late:cmd=5:ms=600"}},
      {"the header's answer twice", {"--fault", "duplicate:cmd=5:ms=5"}},
      {"a row's answer late before the header", {"--fault", "late:cmd=20:skip=7:ms=900"}},
  };
  const fs::path rom = dir_.path() / "new.rom";
  WriteBytes(rom, RomImage(16384 + 7));
  const std::vector<uint8_t> before = Memory();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartSim(c.faults);
    const ProcessResult r = Cli({"flash", rom.string()});
    sim_->Stop();
    const std::vector<uint8_t> after = FileBytes(Saved());
    ASSERT_EQ(after.size(), 4096u);
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + 16, after.begin()))
        << "header bytes 0 to 15 changed; exit " << r.status << ": " << r.err;
    const std::vector<uint8_t> mark{0x00, 0x55, 0xFF, 0xAA};
    if (r.status == 0) {
      EXPECT_TRUE(std::equal(mark.begin(), mark.end(), after.begin() + 16));
    } else {
      EXPECT_EQ(r.status, 1) << r.err;
    }
    EXPECT_TRUE(std::equal(before.begin() + 20, before.end(), after.begin() + 20));
  }
}

}  // namespace
}  // namespace corvane::testing

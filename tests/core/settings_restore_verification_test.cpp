#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/texts.h"
#include "boot/input_file.h"
#include "settings/backup_file.h"
#include "settings/restore_plan.h"
#include "settings/restore_verification.h"
#include "settings/settings_restore.h"
#include "settings_fake_device.h"
#include "support/temp_dir.h"

namespace corvane::testing {
namespace {

constexpr uint16_t kLayout = 0x0301;

RegionWrite Region(uint16_t deviceOffset, size_t source, uint16_t length) {
  return RegionWrite{{deviceOffset, static_cast<uint16_t>(length + 4)}, source, length, length};
}

TEST(RestoreVerificationTest, ReadsEachBlockThatHoldsASentByteOnce) {
  struct Case {
    const char* what;
    std::vector<RegionWrite> regions;
    std::vector<uint16_t> blocks;
  };
  const Case cases[] = {
      {"nothing sent", {Region(100, 0, 0)}, {}},
      {"inside one block", {Region(64, 0, 32)}, {2}},
      {"across a block border", {Region(60, 0, 8)}, {1, 2}},
      {"last byte of the memory", {Region(4064, 0, 32)}, {127}},
      {"shared and out of order",
       {Region(200, 0, 40), Region(70, 0, 10), Region(230, 0, 2)},
       {2, 6, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RestorePlan plan;
    plan.regions = c.regions;
    EXPECT_EQ(BlocksToVerify(plan), c.blocks);
  }
}

TEST(RestoreVerificationTest, FindsTheFirstDifferingByteOfTheFirstDifferingRegion) {
  std::vector<uint8_t> image(4064);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 5 + 1);
  RestorePlan plan;
  // Region 1: image 68.. to device 140..; region 2: image 300.. to device 400..
  plan.regions = {Region(140, 68, 20), Region(400, 300, 10)};
  std::array<uint8_t, 4096> memory{};
  const auto store = [&] {
    std::copy_n(image.begin() + 68, 20, memory.begin() + 140);
    std::copy_n(image.begin() + 300, 10, memory.begin() + 400);
  };
  store();
  EXPECT_FALSE(FindRestoreMismatch(plan, image, memory));

  // Bytes the restore did not send (the region's tail, the gap between) are not compared.
  memory[160] ^= 0xFF;
  memory[399] ^= 0xFF;
  EXPECT_FALSE(FindRestoreMismatch(plan, image, memory));

  memory[409] ^= 0x01;
  memory[405] ^= 0x10;
  auto mismatch = FindRestoreMismatch(plan, image, memory);
  ASSERT_TRUE(mismatch);
  EXPECT_EQ(mismatch->region, 2);
  EXPECT_EQ(mismatch->offset, 400);
  EXPECT_EQ(mismatch->length, 10);
  EXPECT_EQ(mismatch->address, 405);
  EXPECT_EQ(mismatch->inBackup, image[305]);
  EXPECT_EQ(mismatch->inDevice, image[305] ^ 0x10);

  memory[159] ^= 0x02;
  mismatch = FindRestoreMismatch(plan, image, memory);
  ASSERT_TRUE(mismatch);
  EXPECT_EQ(mismatch->region, 1);
  EXPECT_EQ(mismatch->address, 159);
  EXPECT_EQ(MismatchText(*mismatch).find("область 1 (смещение 140, 20 байт)") != std::string::npos,
            true)
      << MismatchText(*mismatch);
}

// The whole restore on the fake device, with the verification that follows its writes.
struct VerifiedRestore {
  VerifiedRestore() {
    f.settings.VerifyRestore = true;
    f.host.yesNoAnswers = {true};
    f.host.fileToChoose = dir.path() / "backup.nast";
    std::vector<uint8_t> image(4064);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(0x80 + i * 13);
    WriteTable(image, table);
    const std::vector<uint8_t> file = BuildBackupFile(f.device.version, image);
    std::ofstream(dir.path() / "backup.nast", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
    f.device.SetTable(table);
  }
  StepOutcome Restore() {
    StepContext context = f.Context();
    return RunSettingsRestore(context, f.settings,
                              FileFromDialog(f.host, FileKind::Settings, kMaxBackupFileReadSize))
        .outcome;
  }
  // The commands after the last cmdStoreRegion.
  std::vector<SettingsRequest> AfterWrites() const {
    const auto& all = f.device.requests;
    auto last = std::find_if(all.rbegin(), all.rend(),
                             [](const SettingsRequest& r) { return r.command == cmdStoreRegion; });
    return {last.base(), all.end()};
  }

  TableSpec table{2, {{100, 40}, {300, 70}}, kLayout};
  TempDir dir;
  SettingsFixture f;
};

TEST(RestoreVerificationTest, AfterTheWritesTheRegionsBlocksAreReadBack) {
  VerifiedRestore t;
  ASSERT_EQ(t.Restore(), StepOutcome::Completed);
  std::vector<uint16_t> blocks;
  for (const auto& r : t.AfterWrites()) {
    EXPECT_EQ(r.command, cmdReadBlock);
    EXPECT_EQ(r.replyTimeout, 2000);  // the restore's budget stays for its further requests
    blocks.push_back(r.Word(0));
  }
  // Region 1 sends 36 bytes from 100, region 2 66 bytes from 300.
  EXPECT_EQ(blocks, (std::vector<uint16_t>{3, 4, 9, 10, 11}));
  EXPECT_TRUE(t.f.host.errors.empty());
  EXPECT_EQ(t.f.host.infos, (std::vector<std::string>{std::string(text::kSettingsWritten)}));
  EXPECT_FALSE(t.f.PortOpen());
}

TEST(RestoreVerificationTest, AByteStoredWronglyFailsTheRestoreAndNamesTheRegion) {
  VerifiedRestore t;
  int stores = 0;
  t.f.device.afterStore = [&stores](std::array<uint8_t, 4096>& memory) {
    if (++stores == 2) memory[333] ^= 0x04;
  };
  EXPECT_EQ(t.Restore(), StepOutcome::Failed);
  ASSERT_EQ(t.f.host.errors.size(), 1u);
  EXPECT_NE(t.f.host.errors[0].find("область 2 (смещение 300, 66 байт)"), std::string::npos)
      << t.f.host.errors[0];
  EXPECT_NE(t.f.host.errors[0].find("байте 333"), std::string::npos);
  EXPECT_TRUE(t.f.host.infos.empty());
  EXPECT_FALSE(t.f.host.progress.alive);
  EXPECT_FALSE(t.f.PortOpen());
}

// A plain restore (the default) sends nothing after its writes.
TEST(RestoreVerificationTest, SwitchedOffNothingIsReadBack) {
  VerifiedRestore t;
  t.f.settings = SettingsState{};
  t.f.device.afterStore = [](std::array<uint8_t, 4096>& memory) { memory[333] ^= 0x04; };
  EXPECT_EQ(t.Restore(), StepOutcome::Completed);
  EXPECT_TRUE(t.AfterWrites().empty());
}

}  // namespace
}  // namespace corvane::testing

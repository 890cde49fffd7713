/*
 * Checks the backup file format byte for byte, and how backups are named and written.
 * BuildBackupFile puts a two-byte version ahead of the image XORed with ScrambleTable, and
 * ReadBackupFile undoes that. BackupFileName makes a name from a moment, a copy number and a
 * location; WriteBackupFile runs in a temporary folder to show that it picks a free name and
 * returns it. The table itself is checked against its generator, because other tests here use it
 * as their yardstick.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <vector>

#include "base/errors.h"
#include "platform/files.h"
#include "settings/backup_file.h"
#include "settings/scramble_table.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

// The i / 256 term makes each 256-byte stretch differ from the one before, since the low byte of i
// * 31 alone repeats every 256 steps: entry 0 is 0, entry 256 is 1.
std::vector<uint8_t> SampleImage(size_t size = 4064) {
  std::vector<uint8_t> image(size);
  for (size_t i = 0; i < size; ++i) image[i] = static_cast<uint8_t>(i * 31 + i / 256);
  return image;
}

// The table can never change once a backup exists anywhere: it is the SplitMix64 sequence
// from the seed "Corvane!", and its hash and a few of its bytes are pinned here.
TEST(ScrambleTable, IsTheSplitMix64SequenceFromItsSeedAndNeverChanges) {
  uint64_t state = 0x436F7276616E6521;  // "Corvane!"
  for (size_t k = 0; k < kScrambleTableSize; k += 8) {
    state += 0x9E3779B97F4A7C15;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
    z ^= z >> 31;
    // Each 64-bit output fills eight entries, low byte first, so entry k + b comes from bits 8 * b
    // to 8 * b + 7.
    for (size_t b = 0; b < 8; ++b) {
      ASSERT_EQ(ScrambleTable[k + b], static_cast<uint8_t>(z >> (8 * b))) << "entry " << k + b;
    }
  }
  // The hash does not depend on the generator above, so changing the table and the generator alike
  // still fails.
  uint64_t fnv = 0xcbf29ce484222325;  // FNV-1a, 64 bits
  for (uint8_t b : ScrambleTable) fnv = (fnv ^ b) * 0x100000001b3;
  EXPECT_EQ(fnv, 0x8e29f92a2a0a710fu);
  EXPECT_EQ(ScrambleTable[0], 0x10);
  EXPECT_EQ(ScrambleTable[1], 0xCC);
  EXPECT_EQ(ScrambleTable[4095], 0xE3);
}

TEST(BackupFileName, DateAndTimeWithTwoDigitFields) {
  struct Case {
    LocalMoment moment;
    const char* text;
    const char* name;
  };
  const Case cases[] = {
      {{2017, 11, 25, 9, 5}, "2017.11.25 09:05", "2017_11_25_09_05.nast"},
      {{2018, 1, 1, 0, 0}, "2018.01.01 00:00", "2018_01_01_00_00.nast"},
      {{2017, 12, 31, 23, 59}, "2017.12.31 23:59", "2017_12_31_23_59.nast"},
      {{987, 3, 4, 5, 6}, "987.03.04 05:06", "987_03_04_05_06.nast"},  // the year as it is
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DateTimeText(c.moment), c.text);
    EXPECT_EQ(BackupFileName(c.moment), c.name);
  }
  EXPECT_EQ(BackupFileName({2017, 11, 25, 9, 5}, 2), "2017_11_25_09_05_2.nast");
  EXPECT_EQ(BackupFileName({2017, 11, 25, 9, 5}, 13), "2017_11_25_09_05_13.nast");
}

// Letters, digits, dots, underscores and hyphens survive; each other character in these cases
// becomes one hyphen, so no slash or backslash is left to start a folder. A location that is
// nothing but ".." has its dots replaced too, while "../x/y" keeps them. Copy 1 adds no suffix.
TEST(BackupFileName, ALocationGoesAfterTheTimeAndCannotMakeAPath) {
  struct Case {
    const char* location;
    int copy;
    const char* name;
  };
  const Case cases[] = {
      {"1-1.3", 1, "2017_11_25_09_05_1-1.3.nast"},
      {"1-1.4.2", 2, "2017_11_25_09_05_1-1.4.2_2.nast"},
      {"Port_#0002.Hub_#0004", 1, "2017_11_25_09_05_Port_-0002.Hub_-0004.nast"},
      {"USB\\VID_04D8&PID_000A\\5&1a2b", 1, "2017_11_25_09_05_USB-VID_04D8-PID_000A-5-1a2b.nast"},
      {"../x/y", 1, "2017_11_25_09_05_..-x-y.nast"},
      {"..", 1, "2017_11_25_09_05_--.nast"},
      {"bus 1:2", 1, "2017_11_25_09_05_bus-1-2.nast"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    EXPECT_EQ(BackupFileName({2017, 11, 25, 9, 5}, c.copy, c.location), c.name);
  }
}

TEST(WriteBackupFile, RunsWithLocationsShareTheFolderAndKeepTheirNamesApart) {
  TempDir dir;
  const LocalMoment moment{2017, 11, 25, 9, 5};
  RunContext first, second;
  first.backupNameTag = "1-1.1";
  second.backupNameTag = "1-1.2";
  second.backupFolderTurn = first.backupFolderTurn;
  const auto file = BuildBackupFile(1, SampleImage());
  EXPECT_EQ(WriteBackupFile(dir.path(), moment, file, first), "2017_11_25_09_05_1-1.1.nast");
  EXPECT_EQ(WriteBackupFile(dir.path(), moment, file, second), "2017_11_25_09_05_1-1.2.nast");
  // Copy numbers count per full name: the earlier 1-1.1 file raises the number, the 1-1.2 file
  // does not.
  EXPECT_EQ(WriteBackupFile(dir.path(), moment, file, first), "2017_11_25_09_05_1-1.1_2.nast");
  EXPECT_EQ(WriteBackupFile(dir.path(), moment, file), "2017_11_25_09_05.nast");
}

TEST(BackupFile, VersionWordPlainThenTheScrambledImage) {
  const std::vector<uint8_t> file = BuildBackupFile(0xBEEF, SampleImage());
  ASSERT_EQ(file.size(), kBackupFileSize);
  EXPECT_EQ(file[0], 0xEF);
  EXPECT_EQ(file[1], 0xBE);
  // The table index counts from the start of the image, not of the file: file byte 2 uses entry 0.
  EXPECT_EQ(file[2], static_cast<uint8_t>(SampleImage()[0] ^ ScrambleTable[0]));
  EXPECT_EQ(BuildBackupFile(0xBEEF, SampleImage()), file);  // byte-identical every time

  const std::vector<uint8_t> zeros = BuildBackupFile(0x0102, std::vector<uint8_t>(4064));
  // XOR with zero yields the table itself. The 4064 bytes compared stay inside the table's 4096.
  EXPECT_TRUE(std::equal(zeros.begin() + 2, zeros.end(), ScrambleTable.begin()));
}

TEST(BackupFile, ReadsBackWhatWasWritten) {
  const BackupContents contents = ReadBackupFile(BuildBackupFile(0x0A0B, SampleImage()));
  EXPECT_EQ(contents.version, 0x0A0B);
  EXPECT_EQ(contents.image, SampleImage());
}

TEST(BackupFile, LongerFilesAreReadWholeWithTheIndexWrappingAt4096) {
  std::vector<uint8_t> file = BuildBackupFile(7, SampleImage(5000));
  ASSERT_EQ(file.size(), 5002u);
  // Image position 4096 is file byte 4098 and uses table entry 0 again.
  EXPECT_EQ(file[4098], static_cast<uint8_t>(SampleImage(5000)[4096] ^ ScrambleTable[0]));
  EXPECT_EQ(ReadBackupFile(file).image, SampleImage(5000));
}

TEST(BackupFile, TinyFilesGiveAnEmptyImage) {
  EXPECT_TRUE(ReadBackupFile(std::vector<uint8_t>{1, 2}).image.empty());
  EXPECT_EQ(ReadBackupFile(std::vector<uint8_t>{1, 2}).version, 0x0201);
  // A lone byte is the low half of the version, and the missing high half counts as zero.
  EXPECT_EQ(ReadBackupFile(std::vector<uint8_t>{5}).version, 5);
  EXPECT_TRUE(ReadBackupFile(std::vector<uint8_t>{}).image.empty());
  // The smallest file with an image: its one stored byte, 0, XORed with entry 0 gives 0x10.
  const BackupContents three = ReadBackupFile(std::vector<uint8_t>{1, 2, 0});
  EXPECT_EQ(three.image, (std::vector<uint8_t>{ScrambleTable[0]}));
}

TEST(WriteBackupFile, NeverReplacesAnEarlierBackupOfTheSameMinute) {
  TempDir dir;
  const LocalMoment moment{2017, 11, 25, 9, 5};
  // The images are alike and only the version differs, so the byte comparisons below tell which
  // write each file came from.
  const std::vector<uint8_t> first = BuildBackupFile(1, SampleImage());
  const std::vector<uint8_t> second = BuildBackupFile(2, SampleImage());
  const std::vector<uint8_t> third = BuildBackupFile(3, SampleImage());

  EXPECT_EQ(WriteBackupFile(dir.path(), moment, first), "2017_11_25_09_05.nast");
  EXPECT_EQ(WriteBackupFile(dir.path(), moment, second), "2017_11_25_09_05_2.nast");
  EXPECT_EQ(WriteBackupFile(dir.path(), moment, third), "2017_11_25_09_05_3.nast");

  EXPECT_EQ(FolderNames(dir.path()),
            (std::vector<std::string>{"2017_11_25_09_05.nast", "2017_11_25_09_05_2.nast",
                                      "2017_11_25_09_05_3.nast"}));  // no temporary files
  EXPECT_EQ(FileBytes(dir.path() / "2017_11_25_09_05.nast"), first);
  EXPECT_EQ(FileBytes(dir.path() / "2017_11_25_09_05_2.nast"), second);
  EXPECT_EQ(FileBytes(dir.path() / "2017_11_25_09_05_3.nast"), third);
}

TEST(WriteBackupFile, AFolderThatCannotBeWrittenRaisesAFileErrorAndLeavesNothing) {
  TempDir dir;
  // The missing folder lies inside dir, so creating it on the way would show up in the last check.
  const fs::path missing = dir.path() / "no such folder";
  EXPECT_THROW(WriteBackupFile(missing, {2017, 11, 25, 9, 5}, BuildBackupFile(1, SampleImage())),
               FileError);
  EXPECT_TRUE(FolderNames(dir.path()).empty());
}

}  // namespace
}  // namespace corvane::testing

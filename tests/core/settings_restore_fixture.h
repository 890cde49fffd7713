/*
 * Runs a complete settings restore against the fake device and sorts its block reads by when they
 * happened. The constructor puts a backup file on disk and gives the device the same region table
 * and version, Restore runs the step on them, and BlocksRead then splits the recorded requests
 * around the writes, for comparison with lists made by Blocks.
 */
#pragma once

// A whole restore on the fake settings device, from a backup file of a known image.
#include <algorithm>
#include <fstream>
#include <vector>

#include "boot/input_file.h"
#include "settings/backup_file.h"
#include "settings/settings_restore.h"
#include "settings_fake_device.h"
#include "support/temp_dir.h"

namespace corvane::testing {

// The whole restore on the fake device, reading its writing back.
struct VerifiedRestore {
  VerifiedRestore() {
    f.host.yesNoAnswers = {true};
    f.host.fileToChoose = dir.path() / "backup.nast";
    std::vector<uint8_t> image(4064);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(0x80 + i * 13);
    WriteTable(image, table);
    const std::vector<uint8_t> file = BuildBackupFile(f.device.version, image);
    std::ofstream(dir.path() / "backup.nast", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
    // Only the table bytes change here; the regions keep the device's own fill, not the backup's.
    f.device.SetTable(table);
  }
  StepResult Restore(bool verify = true) {
    StepContext context = f.Context();
    RestoreOptions options;
    options.verify = verify;
    StepResult result = RunSettingsRestore(
        context, f.settings, FileFromDialog(f.host, FileKind::Settings, kMaxBackupFileReadSize),
        options);
    // Not reached when the restore throws, so the field then keeps its earlier value.
    failureSoFar = context.failureSoFar;
    return result;
  }
  // The blocks read before the first write, and after the last one.
  std::vector<uint16_t> BlocksRead(bool afterWrites) const {
    const auto& all = f.device.requests;
    const auto first = std::find_if(all.begin(), all.end(), [](const SettingsRequest& r) {
      return r.command == cmdPrepareRegion;
    });
    // base() of the reverse match is one past the last cmdStoreRegion. Without any store it equals
    // begin(), and every read counts as coming after the writes.
    const auto last = std::find_if(all.rbegin(), all.rend(), [](const SettingsRequest& r) {
                        return r.command == cmdStoreRegion;
                      }).base();
    std::vector<uint16_t> blocks;
    for (auto r = afterWrites ? last : all.begin(); r != (afterWrites ? all.end() : first); ++r) {
      if (r->command == cmdReadBlock) blocks.push_back(r->Word(0));
    }
    return blocks;
  }

  TableSpec table{2, {{100, 40}, {300, 70}}, 0x0301};
  TempDir dir;
  SettingsFixture f;
  FailureReason failureSoFar = FailureReason::NothingWritten;
};

// Both ends are included: Blocks(1, 3) gives {1, 2, 3}.
inline std::vector<uint16_t> Blocks(uint16_t first, uint16_t last) {
  std::vector<uint16_t> blocks;
  for (uint16_t b = first; b <= last; ++b) blocks.push_back(b);
  return blocks;
}

}  // namespace corvane::testing

#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "boot/step_context.h"
#include "settings/settings_memory.h"

namespace corvane {

// A settings backup file: the device's version word (16 bits, low byte first, plain), then
// the settings image scrambled with ScrambleTable. No magic, no length, no checksum.
inline constexpr size_t kBackupVersionSize = 2;
inline constexpr size_t kBackupFileSize = 4066;
inline constexpr std::string_view kBackupExtension = ".nast";
// Files up to this size are read (longer files than a backup writes stay valid); a file far
// beyond it is no settings backup and is not read.
inline constexpr uint64_t kMaxBackupFileReadSize = 64 * 1024;
// The restore needs at least the version word and the whole region table.
inline constexpr size_t kMinimumRestorableFileSize = kBackupVersionSize + kRegionTableSize;

// "2017.11.25 09:05": the year as it is, month, day, hour and minute with two digits.
std::string DateTimeText(const LocalMoment& moment);
// "2017_11_25_09_05.nast". A later backup of the same minute (copy 2, 3, ...) gets "_2",
// "_3", ... in front of the extension, so that no backup ever replaces another. A `tag` (the
// device's location) goes right after the time: "2017_11_25_09_05_1-1.3.nast".
std::string BackupFileName(const LocalMoment& moment, int copy = 1, std::string_view tag = {});

// `tag` as a part of a file name: every character but 0-9, A-Z, a-z, '.', '_' and '-' becomes
// '-', so that no location (a Windows one holds '#' and '&') can make a path; a tag of dots
// alone could still name a folder, so its dots become '-' too.
std::string FileNameTag(std::string_view tag);

// XORs `bytes` with ScrambleTable, the first byte with entry 0 and the index wrapping at
// 4096. Doing it twice gives the bytes back.
void Scramble(std::span<uint8_t> bytes);

// The whole file for `image`, built in memory.
std::vector<uint8_t> BuildBackupFile(uint16_t version, std::span<const uint8_t> image);

struct BackupContents {
  uint16_t version = 0;
  std::vector<uint8_t> image;  // every byte after the version word, unscrambled
};
// Takes a file apart without judging its size: a file longer than usual gives a longer
// image; one of 2 bytes or fewer an empty image (missing version bytes read as 0).
BackupContents ReadBackupFile(std::span<const uint8_t> file);

// Writes `file` atomically into `folder` under BackupFileName(moment, copy, run's tag), the
// first copy whose name is free; an existing backup is never replaced. Returns the name
// written. Throws FileError when the file cannot be written. Runs that share the folder take
// turns through the run's backupFolderTurn, so each gets a name of its own.
std::string WriteBackupFile(const std::filesystem::path& folder, const LocalMoment& moment,
                            std::span<const uint8_t> file, const RunContext& run = {});

}  // namespace corvane

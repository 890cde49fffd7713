/*
 * Names, builds, reads and stores backup files. A file is the version in two plain bytes, low byte
 * first, followed by the image XORed with a repeating table. Storing tries numbered names until
 * one can be written.
 */
#include "settings/backup_file.h"

#include <algorithm>
#include <mutex>

#include "base/errors.h"
#include "base/format.h"
#include "base/texts.h"
#include "base/two_digit_text.h"
#include "platform/files.h"
#include "settings/scramble_table.h"

namespace corvane {
namespace {

// Far more backups than one minute can produce; past this something else is wrong.
constexpr int kMaxCopiesPerMinute = 9999;

}  // namespace

std::string DateTimeText(const LocalMoment& moment) {
  return std::to_string(moment.year) + "." + TwoDigitText(static_cast<uint32_t>(moment.month)) +
         "." + TwoDigitText(static_cast<uint32_t>(moment.day)) + " " +
         TwoDigitText(static_cast<uint32_t>(moment.hour)) + ":" +
         TwoDigitText(static_cast<uint32_t>(moment.minute));
}

// Works byte by byte, so a two-byte UTF-8 letter becomes two dashes and the length never changes;
// "a/b c" gives "a-b-c".
std::string FileNameTag(std::string_view tag) {
  std::string name(tag);
  for (char& c : name) {
    const bool kept = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                      c == '.' || c == '_' || c == '-';
    if (!kept) c = '-';
  }
  // A tag of dots alone, such as "..", would read as a folder reference, so it becomes "--".
  if (std::all_of(name.begin(), name.end(), [](char c) { return c == '.'; })) {
    std::fill(name.begin(), name.end(), '-');
  }
  return name;
}

std::string BackupFileName(const LocalMoment& moment, int copy, std::string_view tag) {
  std::string name = DateTimeText(moment);
  // Runs before the tag is added, so dots within the tag survive. 2024.11.25 14:30 with tag "a.b"
  // and copy 2 gives 2024_11_25_14_30_a.b_2 plus the extension; copy 1 carries no number.
  for (char& c : name) {
    if (c == ' ' || c == '.' || c == ':') c = '_';
  }
  if (!tag.empty()) {
    name += '_';
    name += FileNameTag(tag);
  }
  if (copy > 1) {
    name += '_';
    name += std::to_string(copy);
  }
  return name + std::string(kBackupExtension);
}

// XOR is its own inverse, so the same call scrambles and restores. The table index starts at the
// span's first byte, so both directions must pass the image without the version bytes.
void Scramble(std::span<uint8_t> bytes) {
  for (size_t k = 0; k < bytes.size(); ++k) bytes[k] ^= ScrambleTable[k % kScrambleTableSize];
}

std::vector<uint8_t> BuildBackupFile(uint16_t version, std::span<const uint8_t> image) {
  std::vector<uint8_t> file;
  file.reserve(kBackupVersionSize + image.size());
  file.push_back(static_cast<uint8_t>(version));
  file.push_back(static_cast<uint8_t>(version >> 8));
  file.insert(file.end(), image.begin(), image.end());
  Scramble(std::span(file).subspan(kBackupVersionSize));
  return file;
}

// Short input is not an error: a single byte sets just the low half of the version, and the image
// stays empty.
BackupContents ReadBackupFile(std::span<const uint8_t> file) {
  BackupContents contents;
  if (!file.empty()) contents.version = file[0];
  if (file.size() > 1) contents.version |= static_cast<uint16_t>(file[1] << 8);
  if (file.size() > kBackupVersionSize) {
    contents.image.assign(file.begin() + kBackupVersionSize, file.end());
    Scramble(contents.image);
  }
  return contents;
}

std::string WriteBackupFile(const std::filesystem::path& folder, const LocalMoment& moment,
                            std::span<const uint8_t> file, const RunContext& run) {
  std::unique_lock<std::mutex> turn;
  // Held until return, so runs sharing this mutex search for a free name one at a time; a null
  // pointer means no locking.
  if (run.backupFolderTurn) turn = std::unique_lock(*run.backupFolderTurn);
  for (int copy = 1; copy <= kMaxCopiesPerMinute; ++copy) {
    const std::string name = BackupFileName(moment, copy, run.backupNameTag);
    if (WriteFileAtomically(folder / PathFromUtf8(name), file, ExistingFile::Keep)) return name;
  }
  throw FileError(
      FormatText(text::kNoFreeBackupNameFormat, BackupFileName(moment, 1, run.backupNameTag)));
}

}  // namespace corvane

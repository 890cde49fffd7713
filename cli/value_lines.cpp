/*
 * Turns the numbers behind a refusal, a damaged file or an unusable folder into a ValueLine: a
 * translated sentence and a JSON object built from the same values. For each case a Text function
 * picks the sentence and a Name function the identifier, which is not translated, so that a script
 * can match it in any language. The public functions join the two and add the finished sentence
 * under "text" last. ShowValueLine prints the sentence only; the JSON object is left to the
 * caller.
 */
#include "cli/value_lines.h"

#include <cstdio>
#include <string>

#include "base/format.h"
#include "cli/json_text.h"
#include "platform/translation.h"
#include "settings/backup_file.h"
#include "settings/settings_memory.h"

namespace corvane::cli {
namespace {

using nlohmann::json;

std::string Number(uint64_t value) {
  return std::to_string(value);
}

// Has no default label, so that a compiler that checks switches can point out a kind added later.
// The last kind breaks out to the final return, which gives every path a value.
std::string_view DamageName(FileDamage::Kind kind) {
  switch (kind) {
    case FileDamage::Kind::TooShort:
      return "too_short";
    case FileDamage::Kind::TooLarge:
      return "too_large";
    case FileDamage::Kind::NoRegions:
      return "no_regions";
    case FileDamage::Kind::TooManyRegions:
      return "too_many_regions";
    case FileDamage::Kind::DeviceNoRegions:
      return "no_device_regions";
    case FileDamage::Kind::BadRegion:
      return "bad_region";
    case FileDamage::Kind::DeviceRegionBad:
      return "bad_device_region";
    case FileDamage::Kind::RegionBeyondFile:
      break;
  }
  return "region_beyond_file";
}

// `kind` changes the wording of the two size cases only; the other cases speak of region tables
// and read the same for either kind of file. The order of the values must follow %1, %2... in the
// sentence, not the order of the fields in FileDamage.
std::string DamageText(const FileDamage& damage, FileKind kind) {
  const bool firmware = kind == FileKind::Firmware;
  switch (damage.kind) {
    case FileDamage::Kind::TooShort:
      return FormatValues(
          firmware ? Tr("The file is %1 bytes long; a firmware image needs at least %2 (its "
                        "device type, version and address).")
                   : Tr("The file is %1 bytes long; a settings backup needs at least %2 (its "
                        "version word and region table)."),
          {Number(damage.fileSize), Number(damage.neededSize)});
    // neededSize is the largest size allowed here, while for TooShort it is the smallest.
    case FileDamage::Kind::TooLarge:
      return FormatValues(
          firmware ? Tr("The file is %1 bytes long; a firmware image for this device is at most "
                        "%2.")
                   : Tr("The file is %1 bytes long; a settings backup is at most %2."),
          {Number(damage.fileSize), Number(damage.neededSize)});
    case FileDamage::Kind::NoRegions:
      return FormatValues(Tr("The file's region table names %1 regions: a restore needs at "
                             "least 1, or it would write nothing."),
                          {std::to_string(damage.regionCount)});
    case FileDamage::Kind::TooManyRegions:
      return FormatValues(Tr("The region table names %1 regions; it holds at most %2."),
                          {std::to_string(damage.regionCount), Number(kRegionTableCapacity)});
    case FileDamage::Kind::DeviceNoRegions:
      return FormatValues(Tr("The device's region table names %1 regions: a restore needs at "
                             "least 1, or it would write nothing."),
                          {std::to_string(damage.regionCount)});
    case FileDamage::Kind::BadRegion:
    case FileDamage::Kind::DeviceRegionBad:
      // Both sentences take the same six values, and %5, the tail size, appears twice. The last
      // condition lets a region run past the settings memory by no more than its tail: with a
      // made-up tail of 4 and a memory of 1024, offset 1000 and size 28 just fit, as 1000 + 28 - 4
      // = 1024, and size 29 does not.
      return FormatValues(
          damage.kind == FileDamage::Kind::BadRegion
              ? Tr("Region %1 in the file's table has offset %2 and size %3; a region needs an "
                   "offset of at least %4, a size of at least %5, and offset + size - %5 at most "
                   "%6.")
              : Tr("Region %1 in the device's table has offset %2 and size %3; a region needs "
                   "an offset of at least %4, a size of at least %5, and offset + size - %5 at "
                   "most %6."),
          {Number(static_cast<uint64_t>(damage.region)), Number(damage.offset), Number(damage.size),
           Number(kSettingsImageStart), Number(kRegionTailSize), Number(kSettingsMemorySize)});
    case FileDamage::Kind::RegionBeyondFile:
      break;
  }
  // The needed size comes before the file's own size here, the other way round from the two size
  // cases above.
  return FormatValues(
      Tr("Region %1 (offset %2, size %3) needs the file to be at least %4 bytes long; it is %5."),
      {Number(static_cast<uint64_t>(damage.region)), Number(damage.offset), Number(damage.size),
       Number(damage.neededSize), Number(damage.fileSize)});
}

// Holds the numbers as JSON numbers, and only those that belong to the kind, so a reader has to
// look at "damage" before it expects a key. The fixed limits (table capacity, lowest offset, tail
// and memory size) appear in the sentence alone. "text" is not set here: DamageLine adds it.
json DamageValues(const FileDamage& damage) {
  json values = {{"kind", "damaged"}, {"damage", DamageName(damage.kind)}};
  switch (damage.kind) {
    case FileDamage::Kind::TooShort:
    case FileDamage::Kind::TooLarge:
      // For too_large, "needed_size" carries the maximum, as neededSize does in the sentence.
      values["file_size"] = damage.fileSize;
      values["needed_size"] = damage.neededSize;
      break;
    case FileDamage::Kind::NoRegions:
    case FileDamage::Kind::TooManyRegions:
    case FileDamage::Kind::DeviceNoRegions:
      values["region_count"] = damage.regionCount;
      break;
    case FileDamage::Kind::BadRegion:
    case FileDamage::Kind::DeviceRegionBad:
      values["region"] = damage.region;
      values["offset"] = damage.offset;
      values["size"] = damage.size;
      break;
    case FileDamage::Kind::RegionBeyondFile:
      values["region"] = damage.region;
      values["offset"] = damage.offset;
      values["size"] = damage.size;
      values["file_size"] = damage.fileSize;
      values["needed_size"] = damage.neededSize;
      break;
  }
  return values;
}

// Built like DamageName: a new problem needs a case here and in FolderText, or it is reported as
// "other".
std::string_view ProblemName(FolderProblem problem) {
  switch (problem) {
    case FolderProblem::DoesNotExist:
      return "does_not_exist";
    case FolderProblem::NotAFolder:
      return "not_a_folder";
    case FolderProblem::NotWritable:
      return "not_writable";
    case FolderProblem::ReadOnly:
      return "read_only";
    case FolderProblem::NoSpace:
      return "no_space";
    case FolderProblem::CannotCreate:
      return "cannot_create";
    case FolderProblem::Other:
      break;
  }
  return "other";
}

// `fileSize` is used for NoSpace only, and `reason` for CannotCreate and Other only; the other
// sentences explain themselves without the system's words.
std::string FolderText(const std::string& folder, FolderProblem problem, const std::string& reason,
                       uint64_t fileSize) {
  switch (problem) {
    case FolderProblem::DoesNotExist:
      return FormatValues(Tr("The folder %1 does not exist: create it or give another folder."),
                          {folder});
    case FolderProblem::NotAFolder:
      return FormatValues(Tr("%1 is a file, not a folder: give the folder the file should go "
                             "into."),
                          {folder});
    case FolderProblem::NotWritable:
      return FormatValues(Tr("You may not create files in %1: give a folder you can write to, "
                             "or get write access to this one."),
                          {folder});
    case FolderProblem::ReadOnly:
      return FormatValues(Tr("%1 is on a read-only file system: give a folder on a writable "
                             "disk."),
                          {folder});
    case FolderProblem::NoSpace:
      return FormatValues(Tr("The disk of %1 has no room for a file of %2 bytes: free some "
                             "space or give a folder on another disk."),
                          {folder, Number(fileSize)});
    case FolderProblem::CannotCreate:
      return FormatValues(Tr("No files can be created in %1 (the system says: %2): give a "
                             "folder on a disk you can write to."),
                          {folder, reason});
    case FolderProblem::Other:
      break;
  }
  return FormatValues(Tr("No file can be created in %1: %2."), {folder, reason});
}

}  // namespace

std::string HexWord(uint32_t value, int digits) {
  // Room for "0x", the eight digits a 32-bit value can need and the end mark. `digits` is a
  // minimum width: 0x100 with 4 gives "0x0100", while 0x12345 gives "0x12345" uncut. A width above
  // 13 would be cut off by snprintf.
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
  return text;
}

// Each case sets the sentence and its values together; those that break out get "text" after the
// switch.
ValueLine RefusalLine(const RefusalValues& refusal) {
  ValueLine line;
  switch (refusal.kind) {
    case RefusalValues::Kind::ImageForOtherDevice:
      line.text = FormatValues(
          Tr("The file is for device type %1, version %2; the device is type %3, version %4."),
          {Number(refusal.file.type), HexWord(refusal.file.version), Number(refusal.device.type),
           HexWord(refusal.device.version)});
      // Types stay numbers, but versions are written as HexWord strings, so that the JSON shows
      // them just as the sentence does.
      line.values = {{"kind", "image_for_other_device"},
                     {"file_type", refusal.file.type},
                     {"file_version", HexWord(refusal.file.version)},
                     {"device_type", refusal.device.type},
                     {"device_version", HexWord(refusal.device.version)}};
      break;
    case RefusalValues::Kind::BackupVersion:
      line.text =
          FormatValues(Tr("The backup holds settings of version %1; the device has version %2."),
                       {HexWord(refusal.file.version), HexWord(refusal.device.version)});
      line.values = {{"kind", "backup_version"},
                     {"file_version", HexWord(refusal.file.version)},
                     {"device_version", HexWord(refusal.device.version)}};
      break;
    case RefusalValues::Kind::BackupLayout:
      // The sentence says that both sides have the same version, so the device's alone is passed,
      // and the JSON has no "file_version" for this kind.
      line.text = FormatValues(
          Tr("The backup's settings layout is version %1; the device's firmware has layout "
             "version %2 (both of version %3)."),
          {Number(refusal.fileLayout), Number(refusal.deviceLayout),
           HexWord(refusal.device.version)});
      line.values = {{"kind", "backup_layout"},
                     {"file_layout", refusal.fileLayout},
                     {"device_layout", refusal.deviceLayout},
                     {"device_version", HexWord(refusal.device.version)}};
      break;
    case RefusalValues::Kind::Damaged:
      // Returns at once because DamageLine has already set "text". The damage of a refusal is
      // worded as that of a backup.
      return DamageLine(refusal.damage, FileKind::Backup);
  }
  // By default nlohmann::json throws when it writes out a string that is not valid UTF-8, hence
  // LossyUtf8 for the JSON copy; line.text itself stays unchanged.
  line.values["text"] = LossyUtf8(line.text);
  return line;
}

ValueLine DamageLine(const FileDamage& damage, FileKind kind) {
  ValueLine line{DamageText(damage, kind), DamageValues(damage)};
  line.values["text"] = LossyUtf8(line.text);
  return line;
}

// The sentence names the folder exactly as given, while the JSON gets it through LossyUtf8, since
// a path need not be valid UTF-8.
ValueLine FolderLine(const std::string& given, FolderProblem problem, const std::string& reason,
                     uint64_t fileSize) {
  ValueLine line{FolderText(given, problem, reason, fileSize), {}};
  line.values = {
      {"kind", "folder"}, {"folder", LossyUtf8(given)}, {"problem", ProblemName(problem)}};
  // The key is left out rather than set to an empty string. It is present whenever the caller
  // passed a reason, even for a problem whose sentence does not quote it.
  if (!reason.empty()) line.values["reason"] = LossyUtf8(reason);
  line.values["text"] = LossyUtf8(line.text);
  return line;
}

void ShowValueLine(Session& session, const ValueLine& line) {
  // Flushed so that the line stands under its message at once, before anything is written to
  // another stream.
  session.Host().Err() << line.text << '\n' << std::flush;
}

}  // namespace corvane::cli

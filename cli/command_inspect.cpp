// `inspect FILE`: what a ".rom" firmware image or a ".nast" settings backup holds, and whether
// the step that takes it would, without a device and without opening any port.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/format.h"
#include "boot/firmware_image.h"
#include "boot/flash_plan.h"
#include "cli/cli_session.h"
#include "cli/command.h"
#include "cli/exit_status.h"
#include "cli/json_events.h"
#include "cli/json_text.h"
#include "cli/option_checks.h"
#include "cli/printable_text.h"
#include "cli/value_lines.h"
#include "platform/files.h"
#include "platform/translation.h"
#include "settings/backup_file.h"
#include "settings/backup_inspection.h"

namespace corvane::cli {
namespace {

using nlohmann::json;

// Neither kind has a mark of its own, so the name's extension says which a file is meant to
// be. A file named otherwise is taken for a backup when it has a backup's size and the restore
// would take it, for an image when it holds a whole page, no more than an image can, and a base
// address in the device's program flash; else for neither.
std::optional<FileKind> KindByName(const std::filesystem::path& path) {
  // Path::extension gives the last suffix with its dot, so "fw.rom.bak" yields ".bak" and "fw"
  // yields an empty string; both come back as nullopt and leave the choice to KindByContent.
  std::string extension = PathToUtf8(path.extension());
  // Lower-casing makes "FW.ROM" count as ".rom". The lambda takes unsigned char because
  // std::tolower is undefined for negative values, which the bytes of a non-ASCII suffix can be
  // where char is signed.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == ".rom") return FileKind::Firmware;
  if (extension == kBackupExtension) return FileKind::Backup;
  return std::nullopt;
}

// Together the two constants span the physical addresses 0x1D000000 to 0x1D1FFFFF.
constexpr uint32_t kProgramFlashStart = 0x1D000000;
constexpr uint32_t kProgramFlashSize = 2 * 1024 * 1024;

// The backup test comes first, and it is the stricter one: an exact size and an inspection without
// damage. Bytes that would pass both tests are therefore taken for a backup.
std::optional<FileKind> KindByContent(const std::vector<uint8_t>& bytes) {
  if (bytes.size() == kBackupFileSize && InspectBackupFile(bytes).damages.empty()) {
    return FileKind::Backup;
  }
  const auto trailer = ReadRomTrailer(bytes);
  // The trailer is tested before it is dereferenced. The subtraction is unsigned, so a single
  // comparison checks both ends of the range: physical address 0x1D010000 gives 0x10000 and
  // passes, while 0x1CFFFFFF wraps round to 0xFFFFFFFF and fails.
  if (trailer && bytes.size() >= FlashPageSize && bytes.size() <= kMaxFirmwareFileSize &&
      PhysicalAddress(trailer->BaseAddress, 0) - kProgramFlashStart < kProgramFlashSize) {
    return FileKind::Firmware;
  }
  return std::nullopt;
}

// The size of a regular file larger than `maxBytes`, else nullopt.
std::optional<uint64_t> SizeBeyond(const std::filesystem::path& path, uint64_t maxBytes) {
  // The error_code overloads keep a missing or inaccessible file from throwing here; it becomes
  // nullopt, and the caller goes on to report the read failure it already holds.
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  const uint64_t size = std::filesystem::file_size(path, error);
  // The error has to be looked at before the size: a failed file_size returns the largest value of
  // its type, which would otherwise pass for a huge file.
  if (error || size <= maxBytes) return std::nullopt;
  return size;
}

// Serves both as the read limit and as the size quoted in the damage line, so the two agree.
uint64_t MaxSize(FileKind kind) {
  return kind == FileKind::Firmware ? kMaxFirmwareFileSize : kMaxBackupFileReadSize;
}

// Run settles the kind and reads the bytes, ShowFirmware or ShowBackup prints the contents while
// filling `fields` and `damages`, and Close turns those two into the verdict, the JSON event and
// the exit status. Damage is collected as data; a file that cannot be judged at all leaves Run as
// a UsageError instead.
class InspectCommand final : public Command {
 public:
  void Define(CLI::App& command) override {
    command.description(
        Tr("Show what a firmware image (.rom) or a settings backup (.nast) holds and whether the\n"
           "step that takes it would: for an image its device type, version, address, pages "
           "and\nwhat an update would erase and program; for a backup its version word, region "
           "table\nand layout version. Needs no device and opens no port. Exit status 0: intact, "
           "1:\ndamaged (what is damaged is named), 2: not readable or neither kind."));
    command.add_option("FILE", file_, Tr("the file; its extension tells its kind"))
        ->type_name("")
        ->required()
        ->check(NonEmpty());
  }

  int Run(Session& session) override {
    const std::filesystem::path path = PathFromUtf8(file_);
    // The name wins over the content: a ".rom" file is judged as an image even if its bytes would
    // pass as a backup, so that its damage can be named rather than its kind doubted.
    const std::optional<FileKind> named = KindByName(path);
    // The larger of the two limits, so that a file too large for its kind is still named.
    const uint64_t limit = std::max(kMaxFirmwareFileSize, kMaxBackupFileReadSize);
    std::vector<uint8_t> bytes;
    try {
      bytes = ReadWholeFile(path, named ? MaxSize(*named) : limit);
    } catch (const FileError& failure) {
      // A file too large for its kind is damaged, not unreadable: it is what its name says.
      if (const auto size = named ? SizeBeyond(path, MaxSize(*named)) : std::nullopt) {
        FileDamage damage;
        // For TooLarge, neededSize carries the upper limit; for TooShort, in ShowFirmware, it
        // carries the minimum.
        damage.kind = FileDamage::Kind::TooLarge;
        damage.fileSize = *size;
        damage.neededSize = MaxSize(*named);
        // LossyUtf8 matters because nlohmann::json by default throws when it serialises a string
        // that is not valid UTF-8, and a file name need not be.
        json fields = {{"path", LossyUtf8(PathToUtf8(path))},
                       {"size", *size},
                       {"kind", *named == FileKind::Firmware ? "firmware" : "backup"}};
        // The contents were never read, so this event has no version, page or region fields, just
        // these three and what Close adds.
        return Close(session, fields, {DamageLine(damage, *named)});
      }
      throw UsageError(PrintableText(failure.what()));
    }
    const std::optional<FileKind> kind = named ? named : KindByContent(bytes);
    if (!kind) {
      throw UsageError(FormatValues(Tr("%1 is neither a firmware image (.rom) nor a settings "
                                       "backup (.nast)"),
                                    {PrintableText(file_)}));
    }
    // The Show methods and Close add their keys to this same object, which goes out as one event
    // at the end.
    json fields = {{"path", LossyUtf8(PathToUtf8(path))}, {"size", bytes.size()}};
    std::vector<ValueLine> damages;
    if (*kind == FileKind::Firmware) {
      fields["kind"] = "firmware";
      ShowFirmware(session.Host().Out(), bytes, fields, damages);
    } else {
      fields["kind"] = "backup";
      ShowBackup(session.Host().Out(), bytes, fields, damages);
    }
    return Close(session, fields, damages);
  }

 private:
  // Callers mark their patterns with TrNoop and pass them untranslated; the lookup happens here,
  // so a pattern without that mark would be missed when texts are collected for translation.
  void Line(std::ostream& out, const char* pattern,
            std::initializer_list<std::string_view> values) {
    out << FormatValues(Tr(pattern), values) << '\n';
  }

  void ShowFirmware(std::ostream& out, const std::vector<uint8_t>& bytes, json& fields,
                    std::vector<ValueLine>& damages) {
    Line(out, TrNoop("%1: firmware image, %2 bytes"),
         {PrintableText(file_), std::to_string(bytes.size())});
    const std::optional<RomTrailer> trailer = ReadRomTrailer(bytes);
    // Without a trailer there is no type, version or address to show, so the method stops here and
    // `fields` stays without those keys. This is the one damage it reports: an image with a
    // trailer but no whole page still counts as intact.
    if (!trailer) {
      FileDamage damage;
      damage.kind = FileDamage::Kind::TooShort;
      damage.fileSize = bytes.size();
      damage.neededSize = kRomTrailerSize;
      damages.push_back(DamageLine(damage, FileKind::Firmware));
      return;
    }
    const FirmwareImage image(bytes, *trailer);
    const FlashPlan plan = PlanFirmwareUpdate(image);
    Line(out, TrNoop("Device type: %1"), {std::to_string(trailer->ImageType)});
    Line(out, TrNoop("Firmware version: %1"), {HexWord(trailer->ImageVersion)});
    Line(out, TrNoop("Base address: %1"), {HexWord(trailer->BaseAddress, 8)});
    Line(out, TrNoop("Whole pages: %1 of %2 bytes"),
         {std::to_string(plan.pages), std::to_string(FlashPageSize)});
    if (plan.partialPageBytes > 0) {
      Line(out, TrNoop("Partial last page: %1 bytes in front of the trailer, not programmed"),
           {std::to_string(plan.partialPageBytes)});
    }
    if (plan.pages > 0) {
      // The plan's endAddress lies one past the last programmed byte, hence the minus 1: an end of
      // 0x1D001000 is shown as 0x1D000FFF. This holds only when there are pages, which the
      // condition ensures.
      Line(out,
           TrNoop("An update erases %1 pages and programs %2 rows, %3 bytes, at physical "
                  "addresses %4 to %5."),
           {std::to_string(plan.pages), std::to_string(plan.rows), std::to_string(plan.bytes),
            HexWord(plan.firstAddress, 8), HexWord(plan.endAddress - 1, 8)});
    } else {
      Line(out, TrNoop("An update erases and programs nothing: the image holds no whole page."),
           {});
    }
    fields["type"] = trailer->ImageType;
    fields["firmware_version"] = HexWord(trailer->ImageVersion);
    fields["base_address"] = HexWord(trailer->BaseAddress, 8);
    fields["pages"] = plan.pages;
    fields["rows"] = plan.rows;
    fields["bytes"] = plan.bytes;
    // Both addresses become null when nothing would be programmed. Each branch is wrapped in json
    // because a string and nullptr have no common type for the conditional operator.
    fields["first_address"] = plan.pages > 0 ? json(HexWord(plan.firstAddress, 8)) : json(nullptr);
    fields["last_address"] = plan.pages > 0 ? json(HexWord(plan.endAddress - 1, 8)) : json(nullptr);
    fields["partial_page_bytes"] = plan.partialPageBytes;
  }

  // Takes bytes of any size up to the read limit. What the inspection could not determine is left
  // out of the printed lines but kept as null in the JSON, so that a reader of the events finds
  // the same keys for an intact and a damaged backup.
  void ShowBackup(std::ostream& out, const std::vector<uint8_t>& bytes, json& fields,
                  std::vector<ValueLine>& damages) {
    const BackupInspection inspection = InspectBackupFile(bytes);
    Line(out, TrNoop("%1: settings backup, %2 bytes"),
         {PrintableText(file_), std::to_string(bytes.size())});
    Line(out, TrNoop("Version word: %1"), {HexWord(inspection.version)});
    fields["version_word"] = HexWord(inspection.version);
    fields["layout_version"] =
        inspection.layoutVersion ? json(*inspection.layoutVersion) : json(nullptr);
    fields["region_count"] = inspection.regionCount ? json(*inspection.regionCount) : json(nullptr);
    // Created as an array because a default json is null: a backup without readable regions then
    // reports [] instead.
    json regions = json::array();
    if (inspection.layoutVersion) {
      Line(out, TrNoop("Layout version: %1"), {std::to_string(*inspection.layoutVersion)});
    }
    if (inspection.regionCount) {
      Line(out, TrNoop("Regions: %1"), {std::to_string(*inspection.regionCount)});
    }
    for (const BackupInspection::Region& region : inspection.regions) {
      Line(out, TrNoop("  region %1: offset %2, size %3"),
           {std::to_string(region.index), std::to_string(region.entry.Offset),
            std::to_string(region.entry.Size)});
      regions.push_back(
          {{"index", region.index}, {"offset", region.entry.Offset}, {"size", region.entry.Size}});
    }
    fields["regions"] = regions;
    for (const FileDamage& damage : inspection.damages) {
      damages.push_back(DamageLine(damage, FileKind::Backup));
    }
  }

  // Says whether the file is intact, or what is damaged, and gives the exit status.
  int Close(Session& session, json& fields, const std::vector<ValueLine>& damages) {
    std::ostream& out = session.Host().Out();
    // An explicit array again, so an intact file carries an empty list of damages.
    json list = json::array();
    // The event gets each damage's separate values, while the terminal gets its finished text.
    for (const ValueLine& damage : damages) list.push_back(damage.values);
    fields["intact"] = damages.empty();
    fields["damages"] = list;
    if (damages.empty()) {
      out << Tr("Intact: the step that takes this file would use it.") << '\n' << std::flush;
    } else {
      out << Tr("Damaged:") << '\n';
      for (const ValueLine& damage : damages) out << "  " << damage.text << '\n';
      out << std::flush;
      // The closing message has room for one damage, so the first in the list stands for the rest;
      // the list cannot be empty in this branch.
      session.SetClosingMessage(damages.front().text);
    }
    // Events is null when no JSON output is wanted. The event is sent for intact and damaged files
    // alike.
    if (JsonEvents* events = session.Events()) events->Fields("file_inspected", fields);
    return damages.empty() ? kExitDone : kExitFailed;
  }

  std::string file_;
};

}  // namespace

std::unique_ptr<Command> MakeInspectCommand() {
  return std::make_unique<InspectCommand>();
}

}  // namespace corvane::cli

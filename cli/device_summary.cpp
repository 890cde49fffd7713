/*
 * Turns the finished runs of several devices into one exit status, a text table and a closing
 * count. Each function only reads the DeviceRun records it is given, so the runs have to be
 * complete before they are passed in. The table is built as rows of plain strings first and padded
 * afterwards, because column widths are known only once each cell exists.
 */
#include "cli/device_summary.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "cli/exit_status.h"
#include "platform/files.h"

namespace corvane::cli {
namespace {

constexpr size_t kColumns = 6;
constexpr std::array<std::string_view, kColumns> kHeading = {"Порт", "Место", "МК",
                                                             "Итог", "Время", "Копия настроек"};

// Groups the statuses as RunOutcomeName does, unknown ones falling under failure in both; a new
// status needs a case in each, or the table and the JSON events disagree.
std::string_view ResultText(int status) {
  switch (status) {
    case kExitDone:
      return "готово";
    case kExitCancelled:
      return "отменено";
    case kExitUsage:
      return "не начато";
    default:
      return "ошибка";
  }
}

std::string DeviceText(const std::optional<DeviceIdentity>& device) {
  if (!device) return "—";
  // Sized in bytes, not characters: Cyrillic letters take two each. With 32-bit values the longest
  // text is 42 bytes plus the terminator.
  char text[48];
  std::snprintf(text, sizeof text, "тип %u, версия 0x%04X", static_cast<unsigned>(device->type),
                static_cast<unsigned>(device->version));
  return text;
}

// One decimal is kept: 12345 ms gives "12.3 с".
std::string DurationText(uint64_t ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f с", static_cast<double>(ms) / 1000.0);
  return text;
}

// Characters as a terminal shows them: UTF-8 continuation bytes take no column.
size_t Columns(std::string_view text) {
  // Counts the bytes that start a character: "МК" is 4 bytes but 2 columns, "—" is 3 bytes but 1.
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

}  // namespace

int CombinedStatus(std::span<const DeviceRun> runs) {
  const auto any = [&runs](int status) {
    return std::any_of(runs.begin(), runs.end(),
                       [status](const DeviceRun& run) { return run.status == status; });
  };
  // The order of this list is the precedence: runs that ended with 0, 2 and 3 give 3.
  for (const int status : {kExitFailed, kExitCancelled, kExitUsage}) {
    if (any(status)) return status;
  }
  // Any other status a run could give counts as a failure.
  const bool allDone = std::all_of(runs.begin(), runs.end(),
                                   [](const DeviceRun& run) { return run.status == kExitDone; });
  // An empty span also gives kExitDone, since all_of holds for no elements.
  return allDone ? kExitDone : kExitFailed;
}

std::string_view RunOutcomeName(int status) {
  switch (status) {
    case kExitDone:
      return "completed";
    case kExitCancelled:
      return "cancelled";
    case kExitUsage:
      return "not_started";
    default:
      return "failed";
  }
}

std::string SummaryTable(std::span<const DeviceRun> runs) {
  std::vector<std::array<std::string, kColumns>> rows;
  std::array<std::string, kColumns> heading;
  for (size_t i = 0; i < kColumns; ++i) heading[i] = kHeading[i];
  // The heading is measured and padded as an ordinary row, so a column is never narrower than its
  // title.
  rows.push_back(heading);
  for (const DeviceRun& run : runs) {
    rows.push_back({run.port, run.location.empty() ? "—" : run.location, DeviceText(run.device),
                    std::string(ResultText(run.status)), DurationText(run.durationMs),
                    run.backupFile.empty() ? "—" : PathToUtf8(run.backupFile)});
  }
  std::array<size_t, kColumns> widths{};
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], Columns(row[i]));
  }
  std::string table;
  for (const auto& row : rows) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      // widths[i] is the maximum over the rows, so the subtraction cannot wrap. With "COM12" as
      // the widest port, "COM3" gets 5 - 4 + 2 = 3 spaces. The last column is left unpadded to
      // avoid trailing spaces.
      if (i + 1 < row.size()) line += std::string(widths[i] - Columns(row[i]) + 2, ' ');
    }
    table += line + '\n';
  }
  return table;
}

std::string SummaryLine(std::span<const DeviceRun> runs) {
  const auto done = std::count_if(runs.begin(), runs.end(),
                                  [](const DeviceRun& run) { return run.status == kExitDone; });
  return "Итого: успешно " + std::to_string(done) + " из " + std::to_string(runs.size()) + ".";
}

}  // namespace corvane::cli

/*
 * Reports what a step would write to the device, working only from a StepPlan computed beforehand.
 * The plan's flash part, when present, selects the firmware report; otherwise its regions are
 * reported as a settings restore. Either way the same figures go to the text output and, when JSON
 * events are on, into one "plan" event, and the summary sentence becomes the session's closing
 * message.
 */
#include "cli/dry_run.h"

#include <nlohmann/json.hpp>

#include <ostream>
#include <string>

#include "base/format.h"
#include "cli/cli_session.h"
#include "cli/json_events.h"
#include "cli/value_lines.h"
#include "platform/translation.h"

namespace corvane::cli {

void ShowPlan(Session& session, std::string_view step, const StepPlan& plan) {
  std::ostream& out = session.Host().Out();
  // The nested braces make a JSON object with one key, so later fields can be added by name.
  nlohmann::json fields = {{"step", step}};
  std::string summary;
  if (plan.flash) {
    const FlashPlan& flash = *plan.flash;
    // Without pages there is no address range to show, so the addresses are formatted only in the
    // other branch. endAddress is one past the end: a range from 0x1000 with endAddress 0x2000 is
    // shown as ending at 0x1FFF.
    summary = flash.pages == 0
                  ? std::string(Tr("Dry run: the image holds no whole page, so the update would "
                                   "erase and program nothing; nothing was written."))
                  : FormatValues(
                        Tr("Dry run: the update would erase %1 pages and program %2 "
                           "rows, %3 bytes, at physical addresses %4 to %5; nothing was written."),
                        {std::to_string(flash.pages), std::to_string(flash.rows),
                         std::to_string(flash.bytes), HexWord(flash.firstAddress, 8),
                         HexWord(flash.endAddress - 1, 8)});
    out << summary << '\n';
    fields["pages"] = flash.pages;
    fields["rows"] = flash.rows;
    fields["bytes"] = flash.bytes;
    // Both address keys stay in the event when there are no pages, with null as their value.
    fields["first_address"] =
        flash.pages == 0 ? nlohmann::json(nullptr) : nlohmann::json(HexWord(flash.firstAddress, 8));
    fields["last_address"] = flash.pages == 0 ? nlohmann::json(nullptr)
                                              : nlohmann::json(HexWord(flash.endAddress - 1, 8));
  } else {
    uint64_t bytes = 0;
    // Created as an array explicitly, so that a plan without regions reports [] and not null.
    nlohmann::json regions = nlohmann::json::array();
    for (const StepPlan::Region& region : plan.regions) {
      // The total sums region.bytes, not deviceLength, which is listed separately: regions of 16
      // and 48 bytes give 64.
      bytes += region.bytes;
      regions.push_back({{"index", region.index},
                         {"offset", region.deviceOffset},
                         {"length", region.deviceLength},
                         {"bytes", region.bytes},
                         {"source_position", region.sourcePosition}});
    }
    summary = FormatValues(
        Tr("Dry run: the restore would write %1 regions, %2 bytes; nothing was written."),
        {std::to_string(plan.regions.size()), std::to_string(bytes)});
    out << summary << '\n';
    for (const StepPlan::Region& region : plan.regions) {
      out << FormatValues(
                 Tr("  region %1: %2 bytes to offset %3 (length %4 named to the "
                    "device)"),
                 {std::to_string(region.index), std::to_string(region.bytes),
                  std::to_string(region.deviceOffset), std::to_string(region.deviceLength)})
          << '\n';
    }
    fields["regions"] = regions;
    fields["bytes"] = bytes;
  }
  out << std::flush;
  if (JsonEvents* events = session.Events()) events->Fields("plan", fields);
  // Only the summary is kept here; the lines for single regions go to the output alone.
  session.SetClosingMessage(summary);
}

}  // namespace corvane::cli

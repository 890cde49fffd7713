#include "boot/flash_plan.h"

namespace corvane {

FlashPlan PlanFirmwareUpdate(const FirmwareImage& image) {
  FlashPlan plan;
  plan.pages = image.PageCount();
  plan.rows = plan.pages * RowsPerPage;
  plan.bytes = uint64_t{plan.pages} * FlashPageSize;
  if (plan.pages > 0) {
    plan.firstAddress = image.PageAddress(0);
    plan.endAddress = image.PageAddress(plan.pages - 1) + FlashPageSize;
  }
  plan.leftoverBytes = image.Size() - plan.pages * FlashPageSize;
  // When the trailer ends a whole page it is programmed with it, and nothing is left over.
  plan.partialPageBytes =
      plan.leftoverBytes > kRomTrailerSize ? plan.leftoverBytes - kRomTrailerSize : 0;
  return plan;
}

}  // namespace corvane

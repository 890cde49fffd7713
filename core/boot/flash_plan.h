#pragma once

// What a firmware update erases and programs for an image: the figures the update itself runs
// on, so that a look at a file or a dry run tells exactly what the update would do.
#include <cstddef>
#include <cstdint>

#include "boot/firmware_image.h"

namespace corvane {

struct FlashPlan {
  size_t pages = 0;           // whole pages, each erased and then programmed
  size_t rows = 0;            // rows programmed, 8 a page
  uint64_t bytes = 0;         // bytes programmed
  uint32_t firstAddress = 0;  // physical address of the first page (when pages > 0)
  uint32_t endAddress = 0;    // one past the last byte programmed (when pages > 0)
  // The file's bytes behind the last whole page, the trailer among them: never sent.
  size_t leftoverBytes = 0;
  // Image bytes in front of the trailer that do not fill a page: a partial last page that
  // the update leaves out.
  size_t partialPageBytes = 0;
};

FlashPlan PlanFirmwareUpdate(const FirmwareImage& image);

}  // namespace corvane

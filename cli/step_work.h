#pragma once

// What the gauge of each step stands for, for the rate display and the progress events.
#include "boot/bootloader_commands.h"
#include "boot/firmware_image.h"
#include "cli/progress_figures.h"
#include "settings/settings_memory.h"

namespace corvane::cli {

// The firmware update: its whole pages and their bytes, written into the device's flash.
inline StepWork FlashWork(const FirmwareImage& image) {
  return {uint64_t{image.PageCount()} * FlashPageSize, uint64_t{image.PageCount()}, true};
}

// The backup: the settings image's bytes (127 blocks of 32).
inline StepWork BackupWork() {
  return {uint64_t{kSettingsImageSize}, std::nullopt};
}

}  // namespace corvane::cli

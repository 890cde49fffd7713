#pragma once

#include <string>

#include "boot/bootloader_commands.h"
#include "boot/input_file.h"
#include "cli/progress_figures.h"

namespace corvane::cli {

// The firmware image a command was given, read whole and checked before any port is touched.
struct FirmwareArgument {
  InputFileSource file;   // hands the update the bytes read here, without reading them again
  StepWork work;          // the image's whole pages, for the progress display
  DeviceIdentity device;  // the device type and version the image is made for
};

// Throws UsageError with the file's problem when the image cannot be used.
FirmwareArgument ReadFirmwareArgument(const std::string& given);

}  // namespace corvane::cli

#include "cli/firmware_argument.h"

#include <utility>

#include "base/errors.h"
#include "boot/firmware_image.h"
#include "cli/cli_session.h"
#include "cli/step_work.h"
#include "platform/files.h"

namespace corvane::cli {

FirmwareArgument ReadFirmwareArgument(const std::string& given) {
  InputFile file{PathFromUtf8(given), {}};
  StepWork work;
  DeviceIdentity device;
  try {
    file.bytes = ReadWholeFile(file.path, kMaxFirmwareFileSize);
    const FirmwareImage image = ReadFirmwareImage(file);
    work = FlashWork(image);
    device = {image.Trailer().ImageType, image.Trailer().ImageVersion};
  } catch (const FileError& error) {
    throw UsageError(error.what());
  }
  return {GivenFile(std::move(file)), work, device};
}

}  // namespace corvane::cli

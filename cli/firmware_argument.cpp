#include "cli/firmware_argument.h"

#include <utility>

#include "base/errors.h"
#include "boot/firmware_image.h"
#include "cli/cli_session.h"
#include "cli/step_work.h"
#include "cli/value_lines.h"
#include "platform/files.h"

namespace corvane::cli {

FirmwareArgument ReadFirmwareArgument(const std::string& given) {
  InputFile file{PathFromUtf8(given), {}};
  StepWork work;
  DeviceIdentity device;
  try {
    file.bytes = ReadWholeFile(file.path, kMaxFirmwareFileSize);
  } catch (const FileError& error) {
    // Its message names the file and the limit already.
    throw UsageError(error.what());
  }
  try {
    const FirmwareImage image = ReadFirmwareImage(file);
    work = FlashWork(image);
    device = {image.Trailer().ImageType, image.Trailer().ImageVersion};
  } catch (const FileError& error) {
    // The one thing a file that was read can lack: the trailer.
    FileDamage damage;
    damage.kind = FileDamage::Kind::TooShort;
    damage.fileSize = file.bytes.size();
    damage.neededSize = kRomTrailerSize;
    throw ValuedUsageError(error.what(), DamageLine(damage, FileKind::Firmware));
  }
  return {GivenFile(std::move(file)), work, device};
}

}  // namespace corvane::cli

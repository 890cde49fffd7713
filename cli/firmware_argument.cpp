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
  try {
    file.bytes = ReadWholeFile(file.path, kMaxFirmwareFileSize);
    work = FlashWork(ReadFirmwareImage(file));
  } catch (const FileError& error) {
    throw UsageError(error.what());
  }
  return {GivenFile(std::move(file)), work};
}

}  // namespace corvane::cli

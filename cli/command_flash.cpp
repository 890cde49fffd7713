// `flash FILE`: the firmware update, with FILE in place of the file dialog.
#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <utility>

#include "base/errors.h"
#include "boot/firmware_image.h"
#include "boot/firmware_update.h"
#include "boot/input_file.h"
#include "cli/cli_session.h"
#include "cli/command.h"
#include "cli/option_checks.h"
#include "cli/step_runner.h"
#include "cli/step_work.h"
#include "platform/files.h"

namespace corvane::cli {
namespace {

class FlashCommand final : public Command {
 public:
  void Define(CLI::App& command) override {
    command.description(
        "Step 2: load a new firmware image into the device. Waits until the bootloader answers\n"
        "(replug or restart the device), checks that the image is meant for this device, then\n"
        "erases and programs the flash page by page; the closing message goes to stdout.");
    command.add_option("FILE", file_, "the \".rom\" firmware image")
        ->type_name("")
        ->required()
        ->check(NonEmpty());
  }

  int Run(Session& session) override {
    // A file that cannot be used is refused before the device is even looked for; the
    // update then works on the bytes read here.
    InputFile file{PathFromUtf8(file_), {}};
    std::optional<FirmwareImage> image;
    try {
      file.bytes = ReadWholeFile(file.path, kMaxFirmwareFileSize);
      image.emplace(ReadFirmwareImage(file));
    } catch (const FileError& error) {
      throw UsageError(error.what());
    }
    const InputFileSource given = GivenFile(std::move(file));
    session.Host().SetWork(FlashWork(*image));
    StepRunner runner(session);
    runner.Begin("flash");
    return runner.Run([&given](StepContext& context) { return RunFirmwareUpdate(context, given); })
        .status;
  }

 private:
  std::string file_;
};

}  // namespace

std::unique_ptr<Command> MakeFlashCommand() {
  return std::make_unique<FlashCommand>();
}

}  // namespace corvane::cli

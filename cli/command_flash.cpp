// `flash FILE`: the firmware update, with FILE in place of the file dialog.
#include <CLI/CLI.hpp>

#include <string>

#include "boot/firmware_update.h"
#include "cli/cli_session.h"
#include "cli/cycle_texts.h"
#include "cli/device_command.h"
#include "cli/dry_run.h"
#include "cli/firmware_argument.h"
#include "cli/option_checks.h"
#include "cli/step_runner.h"
#include "platform/translation.h"

namespace corvane::cli {
namespace {

class FlashCommand final : public DeviceCommand {
 public:
  void Define(CLI::App& command) override {
    command.description(
        Tr("Step 2: load a new firmware image into the device. Waits until the bootloader "
           "answers\n(replug or restart the device), checks that the image is meant for this "
           "device, then\nerases and programs the flash page by page; the closing message goes "
           "to stdout."));
    command.add_option("FILE", file_, Tr("the \".rom\" firmware image"))
        ->type_name("")
        ->required()
        ->check(NonEmpty());
    command.add_flag("--dry-run", dryRun_,
                     Tr("connect and make every check of the update, print what it would erase "
                        "and\nprogram, and write nothing (exit status 0: the update would run)"));
    AddAllOption(command, Tr("the current directory"));
  }

  void Prepare() override {
    // A file that cannot be used is refused before the device is even looked for; the
    // update then works on the bytes read here.
    firmware_ = ReadFirmwareArgument(file_);
    // With --all the devices' logs go to the current directory.
    if (OnEveryDevice()) logFolder_ = BackupFolderOption({});
  }
  std::filesystem::path LogFolder() const override { return logFolder_; }

  int RunOnDevice(Session& session) const override {
    session.Host().SetWork(firmware_.work);
    StepRunner runner(session);
    runner.Begin("flash");
    UpdateOptions options;
    options.planOnly = dryRun_;
    const StepReport report = runner.Run([this, &options](StepContext& context) {
      return RunFirmwareUpdate(context, firmware_.file, options);
    });
    if (report.plan) ShowPlan(session, "flash", *report.plan);
    // A stopped update says under its own message what the device now holds.
    if (report.failure == FailureReason::FirmwareIncomplete) {
      session.ShowClosingError(std::string(cli_text::kFirmwareIncomplete));
    }
    return report.status;
  }

 private:
  std::string file_;
  bool dryRun_ = false;
  FirmwareArgument firmware_;
  std::filesystem::path logFolder_;
};

}  // namespace

std::unique_ptr<Command> MakeFlashCommand() {
  return std::make_unique<FlashCommand>();
}

}  // namespace corvane::cli

#include "settings/settings_backup.h"

#include <memory>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/host.h"
#include "base/texts.h"
#include "boot/bootloader_commands.h"
#include "boot/step_opening.h"
#include "link/tsl_rs.h"
#include "platform/files.h"
#include "settings/backup_file.h"
#include "settings/settings_memory.h"
#include "settings/settings_state.h"

namespace corvane {

StepResult RunSettingsBackup(StepContext& context, SettingsState& state) {
  // The file is written only after all 127 blocks have been read; a folder it cannot go into
  // is refused before the device is even looked for.
  CheckFolderWritable(context.backupFolder, kBackupFileSize);
  // The buffers are declared below the opening, so they are freed before the window and the
  // port.
  StepOpening opening = OpenStep(context);
  if (!opening.device) return opening.result;
  OpenedDevice& device = *opening.device;
  Host& host = context.host;
  const uint64_t irregularitiesBefore = context.link.Irregularities();
  state.SettingsVersion = device.Identity().version;

  ProgressWindow& progress = device.Progress();
  progress.SetLabel(std::string(text::kReadingSettings));
  progress.SetGaugeValue(0);
  progress.SetGaugeVisible(true);
  host.ProcessMessages();
  // From here on the backup runs to its end: Cancelled is not looked at again.
  progress.SetCancelVisible(false);

  // Blocks 1 to 127; ReplyTimeout stays at the 100 ms the connection left.
  std::vector<uint8_t> image(kSettingsImageSize);
  if (const auto block = ReadImageBlocks(context.link, progress, image, irregularitiesBefore,
                                         std::string(text::kReadingSettings))) {
    return opening.Failed(FormatText(text::kBackupReadsDisagreeFormat, std::to_string(*block)));
  }

  // Named after the moment the last block arrived; nothing is on disk until here.
  const LocalMoment moment = context.now();
  std::vector<uint8_t> file = BuildBackupFile(state.SettingsVersion, image);
  const std::string name = WriteBackupFile(context.backupFolder, moment, file, context.run);
  opening.result.writtenFile = context.backupFolder / PathFromUtf8(name);
  opening.result.writtenBytes = std::move(file);

  // Shown while the progress window is still up and the port still open.
  return opening.Completed(std::string(text::kSettingsSavedTo) + name);
}

}  // namespace corvane

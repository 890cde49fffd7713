#include "settings/settings_backup.h"

#include <memory>
#include <string>
#include <vector>

#include "base/host.h"
#include "base/scope_exit.h"
#include "base/texts.h"
#include "boot/bootloader_commands.h"
#include "boot/device_connection.h"
#include "link/tsl_rs.h"
#include "settings/backup_file.h"
#include "settings/settings_memory.h"
#include "settings/settings_state.h"

namespace corvane {

StepOutcome RunSettingsBackup(StepContext& context) {
  if (!FindDevicePort(context)) return StepOutcome::Failed;

  TSL_RS& link = context.link;
  Host& host = context.host;
  SettingsState& state = context.settings;
  std::unique_ptr<ProgressWindow> progress;
  // The buffers are declared below this, so they are freed before it runs.
  const ScopeExit cleanup([&] {
    progress.reset();
    link.SetActive(false);
  });

  if (!ConnectToDevice(context, progress)) return StepOutcome::Cancelled;
  state.SettingsVersion = ReadConnectReply(link).version;

  progress->SetLabel(std::string(text::kReadingSettings));
  progress->SetGaugeValue(0);
  progress->SetGaugeVisible(true);
  host.ProcessMessages();
  // From here on the backup runs to its end: Cancelled is not looked at again.
  progress->SetCancelVisible(false);

  // Blocks 1 to 127; ReplyTimeout stays at the 100 ms the connection left.
  std::vector<uint8_t> image(kSettingsImageSize);
  ReadImageBlocks(link, *progress, image);

  // Named after the moment the last block arrived; nothing is on disk until here.
  const LocalMoment moment = context.now();
  const std::vector<uint8_t> file = BuildBackupFile(state.SettingsVersion, image);
  const std::string name = WriteBackupFile(context.backupFolder, moment, file);

  // Shown while the progress window is still up and the port still open.
  host.ShowInfo(std::string(text::kSettingsSavedTo) + name);
  return StepOutcome::Completed;
}

}  // namespace corvane

#include "cli/device_command.h"

#include "cli/cli_session.h"

namespace corvane::cli {

int DeviceCommand::Run(Session& session) {
  // The command's own input is refused before the device list is even looked at.
  Prepare();
  session.ChooseDevice(false);
  return RunOnDevice(session);
}

}  // namespace corvane::cli

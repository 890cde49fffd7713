#pragma once

// What one run of the steps on one device owns. Several devices worked on at once (`--all`)
// each get a context of their own, so that nothing of one device's run leaks into another's;
// what several runs really share (the folder their backups go into) is shared explicitly.
#include <memory>
#include <mutex>
#include <string>

#include "boot/devices_away.h"

namespace corvane {

struct RunContext {
  // Put after the time in the names of the backups this run writes ("…_09_05_1-1.3.nast"),
  // so that backups of many devices made in the same minute tell whose they are. Empty: the
  // plain name.
  std::string backupNameTag;
  // Choosing a free backup name and writing under it is one step for every run writing into
  // the same folder; runs that share a folder share this.
  std::shared_ptr<std::mutex> backupFolderTurn = std::make_shared<std::mutex>();
  // The devices away restarting after their update; runs side by side share it, so that a
  // device followed by its port name alone is not taken for another that was away with it.
  std::shared_ptr<DevicesAway> devicesAway = std::make_shared<DevicesAway>();
};

}  // namespace corvane

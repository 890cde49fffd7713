#pragma once

#include <filesystem>

#include "cli/command.h"

namespace corvane::cli {

// A command that runs one step procedure on one device without asking anything, and so can
// also run on every device the search finds at once (--all). Its input is read and checked
// once by Prepare; RunOnDevice then runs on each device's own session, each from a thread of
// its own, so it changes nothing of the command's.
class DeviceCommand : public Command {
 public:
  // Prepare, then the device to work on (Session::ChooseDevice), then RunOnDevice.
  int Run(Session& session) final;

  // Whether --all was given.
  bool OnEveryDevice() const { return all_; }
  // Reads and checks the command's files and folders before any port is touched; throws
  // UsageError.
  virtual void Prepare() = 0;
  virtual int RunOnDevice(Session& session) const = 0;
  // Where --all writes each device's log (after Prepare).
  virtual std::filesystem::path LogFolder() const = 0;

 protected:
  // Defines --all; `logs` says where the logs go, for its help.
  void AddAllOption(CLI::App& command, const char* logs);

 private:
  bool all_ = false;
};

}  // namespace corvane::cli

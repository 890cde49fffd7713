#include "cli/all_devices.h"

#include <CLI/CLI.hpp>

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <thread>
#include <utility>
#include <vector>

#include "app/port_settings.h"
#include "base/errors.h"
#include "base/format.h"
#include "base/scope_exit.h"
#include "base/texts.h"
#include "boot/device_connection.h"
#include "boot/devices_away.h"
#include "boot/location_watch.h"
#include "boot/run_context.h"
#include "cli/cli_session.h"
#include "cli/cycle_texts.h"
#include "cli/device_choice.h"
#include "cli/device_command.h"
#include "cli/device_lines.h"
#include "cli/device_summary.h"
#include "cli/exit_status.h"
#include "cli/json_events.h"
#include "cli/printable_text.h"
#include "cli/stopped_run_logs.h"
#include "cli/trace_file.h"
#include "platform/clock.h"
#include "platform/device_list.h"
#include "platform/files.h"
#include "platform/port_table.h"
#include "platform/translation.h"

namespace corvane::cli {
namespace {

namespace fs = std::filesystem;

std::string PortName(int32_t number) {
  return "COM" + std::to_string(number);
}

// --trace FILE: each device traces into a file of its own, FILE with "-COMn" before its
// extension, so that the frames of different devices never mix.
std::string TraceFileFor(const std::string& given, const std::string& port) {
  if (given.empty()) return {};
  const fs::path path = PathFromUtf8(given);
  fs::path name = path.stem();
  name += "-" + port;
  name += path.extension();
  return PathToUtf8(path.parent_path() / name);
}

// "[COM3 1-1.3] ": each line a device prints names its port and where it is plugged in, which
// tells the technician which of the devices on the bench it is.
std::string LinePrefix(const DeviceRun& run) {
  return "[" + run.port + (run.location.empty() ? "" : " " + run.location) + "] ";
}

// One device's run. Its session, and so its link object, is made by the main thread before
// any device runs: making a link object probes every port, which must not meet another
// device's port while that one is in use. The step then runs from a thread of its own.
class DeviceWorker {
 public:
  DeviceWorker(Environment& environment, const GlobalOptions& options, const DeviceCommand& command,
               JsonEvents* events, std::mutex& lineLock, DeviceRun& run, RunContext context)
      : environment_(environment),
        context_(std::move(context)),
        command_(command),
        run_(run),
        lineLock_(lineLock),
        lines_(environment.err, lineLock, LinePrefix(run)),
        text_(&lines_),
        // The device's own view of the machine: its text goes to the line writer, and its
        // progress is written as plain lines, as several devices cannot share a redrawn one.
        device_{text_,
                text_,
                environment.clock,
                environment.priority,
                environment.makePorts,
                environment.makeDevices,
                environment.interruptCount,
                false,
                false,
                environment.iniFile,
                environment.console},
        options_(options) {
    options_.port = run.port;
    options_.location = run.location;
    options_.trace = TraceFileFor(options.trace, run.port);
    if (events) events_.emplace(events->ForPort(run.port));
    // What a signal ending the run would leave in the device: kept current as it goes.
    device_.console.holdsIfStopped = [this](const std::string& text) {
      RunLogs().SetHolds(logSlot_, text);
    };
    device_.console.programming = [this, given = environment.console.programming](bool begins) {
      if (given) given(begins);
      if (begins) RunLogs().SetHolds(logSlot_, std::string(cli_text::kFirmwareIncomplete));
    };
  }

  // In the main thread, one device after another.
  void Open() {
    BeginLog();
    const bool opened = Guarded([this] {
      session_.emplace(device_, options_, events_ ? &*events_ : nullptr);
      session_->Context().run = context_;
    });
    if (!opened) session_.reset();
  }

  // In the device's own thread.
  void Run() {
    const uint64_t startedAt = environment_.clock.NowMs();
    if (session_) {
      if (Guarded([this] { run_.status = command_.RunOnDevice(*session_); })) {
        run_.message = session_->ClosingMessage();
      }
      run_.device = session_->SeenDevice();
      run_.backupFile = session_->WrittenFile();
    }
    run_.durationMs = environment_.clock.NowMs() - startedAt;
    // The port is closed before the log is ended.
    session_.reset();
    lines_.Close();
    RunLogs().Finish(logSlot_);
    if (!logFile_) WriteLog();
  }

 private:
  // Runs `work`; an error it does not catch ends this device's run as it would end the
  // program's: said on stderr, with the exit status it stands for.
  template <typename Work>
  bool Guarded(Work work) {
    try {
      work();
      return true;
    } catch (const UsageError& error) {
      run_.message = error.what();
      run_.status = kExitUsage;
    } catch (const std::exception& error) {
      run_.message = error.what();
      run_.status = kExitFailed;
    }
    text_ << run_.message << '\n';
    return false;
  }

  // The log of the run before goes at once, and this run's is written line by line as it is
  // shown, so that a run a signal ends leaves its own log, ended by the signal handler.
  void BeginLog() {
    try {
      WriteFileAtomically(run_.logFile, {});
    } catch (const FileError& error) {
      text_ << error.what() << '\n';
      run_.logFile.clear();
      return;
    }
    AppendRefusal refusal;
    logFile_ = OpenAppendFile(run_.logFile, refusal);
    // Else the whole log is written at the end, as it can be.
    if (!logFile_) return;
    logSlot_ = RunLogs().Add(*logFile_);
    RunLogs().SetHolds(logSlot_, Tr("The device is as it was: nothing has been written to it."));
    lines_.Mirror([this](const std::string& line) {
      if (!logFile_ || run_.logFile.empty()) return;
      std::string reason;
      if (logFile_->Append({reinterpret_cast<const uint8_t*>(line.data()), line.size()}, reason)) {
        return;
      }
      // Said once, on stderr; the log keeps what it got.
      run_.logFile.clear();
      const std::lock_guard guard(lineLock_);
      environment_.err << LinePrefix(run_) << reason << '\n' << std::flush;
    });
  }

  void WriteLog() {
    const std::string& log = lines_.Log();
    try {
      WriteFileAtomically(run_.logFile, {reinterpret_cast<const uint8_t*>(log.data()), log.size()});
    } catch (const FileError& error) {
      // What the log would have held was shown on stderr all the same.
      text_ << error.what() << '\n';
      lines_.Close();
      run_.logFile.clear();
    }
  }

  Environment& environment_;
  // How this device's backups are named, and the folder's name allocation shared by all.
  RunContext context_;
  const DeviceCommand& command_;
  DeviceRun& run_;
  std::mutex& lineLock_;
  DeviceLines lines_;
  std::ostream text_;
  Environment device_;
  GlobalOptions options_;
  std::optional<JsonEvents> events_;
  std::optional<Session> session_;
  // This run's log, open for the whole run (kept to the end of all runs: a signal handler may
  // still write to it), and its slot among the logs a signal ends.
  std::optional<AppendFile> logFile_;
  int logSlot_ = -1;
};

std::string PortList(const std::vector<DeviceRun>& runs) {
  std::string list;
  for (const DeviceRun& run : runs) {
    list += (list.empty() ? "" : ", ") + run.port;
    if (!run.location.empty()) list += " " + run.location;
  }
  return list;
}

}  // namespace

void DeviceCommand::AddAllOption(CLI::App& command, const char* logs) {
  command.add_flag("--all", all_,
                   FormatValues(Tr("run on every device found, all at once; each device's log "
                                   "goes to\n%1 (\"--all\" at the end of the help says more)"),
                                {Tr(logs)}));
}

std::string EveryDeviceHelp(const std::vector<std::string>& commands) {
  std::string names;
  for (const std::string& name : commands) names += (names.empty() ? "" : ", ") + name;
  return FormatValues(
      Tr("--all (%1): the command runs on every device found (USB 04d8:000a,\n"
         "\"Caldervonite\"), all at once, each on its own port. Each line a device prints goes to\n"
         "stderr after \"[COMn LOCATION] \" and to its log corvane-COMn.log, in the folder\n"
         "its --all names (replaced by the next run on that port); --trace FILE traces into\n"
         "FILE-COMn per device. stdout gets a table: port, location, device, result, time, backup\n"
         "file (--json: a device_summary event per device). Exit status 0 when every device\n"
         "succeeded, else 1 when any failed, else 3 when any was cancelled, else 2; no device\n"
         "found: 1, as without --all. Each device is known by its place on the USB bus: a "
         "backup's\n"
         "name carries it after the time, and the cycle follows each device through its restart\n"
         "by it, whatever port it comes back on, so that its settings go back into it alone. Not\n"
         "with --port or --device."),
      {names});
}

int RunOnEveryDevice(Environment& environment, const GlobalOptions& options, DeviceCommand& command,
                     JsonEvents* events, std::string& message) {
  command.Prepare();
  const fs::path logFolder = command.LogFolder();

  PortTable table;
  if (!environment.iniFile.empty()) LoadPortTable(environment.iniFile, table);
  // As for one device: a device listed whose port is not on the machine is long gone (Windows
  // keeps a key for every socket a device was ever plugged into).
  const std::vector<DeviceEntry> entries = environment.makeDevices(table)->Entries();
  const std::vector<ListedDevice> ports = AttachedDevices(entries, *environment.makePorts(table));
  // A device seen without a port number is not served, but it is named with the reason, and
  // the exit status counts it.
  const std::vector<UnnumberedDevice> unnumbered = UnnumberedDevices(entries);
  if (ports.empty() && unnumbered.empty()) {
    message = std::string(text::kDeviceNotFound);
    environment.err << text::kDeviceNotFound << '\n'
                    << cli_text::kNoDeviceForAll << '\n'
                    << std::flush;
    return kExitFailed;
  }

  std::vector<DeviceRun> runs(ports.size() + unnumbered.size());
  for (size_t i = 0; i < ports.size(); ++i) {
    runs[i].port = PortName(ports[i].port);
    runs[i].path = table.Path(ports[i].port);
    runs[i].location = ports[i].location;
    runs[i].logFile = logFolder / PathFromUtf8("corvane-" + runs[i].port + ".log");
  }
  for (size_t i = 0; i < unnumbered.size(); ++i) {
    DeviceRun& run = runs[ports.size() + i];
    run.port = PrintableText(unnumbered[i].instance);
    run.location = PrintableText(unnumbered[i].location);
    run.status = kExitUsage;
    run.message = UnnumberedDeviceText(unnumbered[i]);
  }
  environment.err << cli_text::kDevicesFound << runs.size() << " (" << PortList(runs) << ")\n";
  for (size_t i = ports.size(); i < runs.size(); ++i) {
    environment.err << LinePrefix(runs[i]) << runs[i].message << '\n';
  }
  environment.err << std::flush;

  // Each device's trace file is looked at before any port is touched, as on one device.
  if (!options.trace.empty()) {
    for (size_t i = 0; i < ports.size(); ++i) {
      const TraceFile check(TraceFileFor(options.trace, runs[i].port));
    }
  }

  // The line a signal ending the run adds to each device's log, prepared while it may be.
  RunLogs().SetEndingLines(Tr("The run was stopped: Ctrl+C ended the program."),
                           Tr("The run was stopped: the program was ended (SIGTERM)."),
                           Tr("The run was stopped: its terminal went away (SIGHUP)."));
  std::mutex lineLock;
  // Every device's backups go into one folder: they share its name allocation, and each name
  // carries the device's location, so that many backups of one minute tell whose they are.
  const auto folderTurn = std::make_shared<std::mutex>();
  // A device followed by its port name alone gets its settings back only when no other device
  // was away restarting with it.
  const auto devicesAway = std::make_shared<DevicesAway>();
  std::vector<std::unique_ptr<DeviceWorker>> workers;
  // The logs a signal would end are the workers': forgotten before the workers go, however
  // this ends.
  const ScopeExit forgetLogs([] { RunLogs().Clear(); });
  for (size_t i = 0; i < ports.size(); ++i) {
    RunContext context;
    context.backupNameTag = ports[i].location;
    context.backupFolderTurn = folderTurn;
    context.devicesAway = devicesAway;
    workers.push_back(std::make_unique<DeviceWorker>(environment, options, command, events,
                                                     lineLock, runs[i], std::move(context)));
    workers.back()->Open();
  }
  {
    std::vector<std::jthread> threads;
    for (auto& worker : workers) threads.emplace_back([&worker] { worker->Run(); });
  }  // every device has finished here

  message = SummaryLine(runs);
  if (events) {
    for (const DeviceRun& run : runs) events->ForPort(run.port).DeviceSummary(run);
  } else {
    environment.out << SummaryTable(runs) << std::flush;
  }
  environment.err << message << ' ' << cli_text::kDeviceLogs
                  << PathToUtf8(logFolder / "corvane-COMn.log") << '\n'
                  << std::flush;
  return CombinedStatus(runs);
}

}  // namespace corvane::cli

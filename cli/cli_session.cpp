#include "cli/cli_session.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <ostream>
#include <sstream>

#include "app/port_settings.h"
#include "base/format.h"
#include "base/texts.h"
#include "boot/device_connection.h"
#include "cli/device_choice.h"
#include "cli/device_hint.h"
#include "cli/exit_status.h"
#include "cli/json_events.h"
#include "cli/step_runner.h"
#include "link/link_services.h"
#include "link/open_failure_advice.h"
#include "link/tsl_rs.h"
#include "platform/clock.h"
#include "platform/device_list.h"
#include "platform/files.h"
#include "platform/local_time.h"
#include "platform/serial_port.h"
#include "platform/translation.h"

namespace corvane::cli {
namespace {

std::string SecondsText(double seconds) {
  std::ostringstream text;
  text << seconds;
  return text.str();
}

TerminalOptions TerminalOptionsFor(const Environment& environment, const GlobalOptions& options) {
  TerminalOptions terminal;
  terminal.quiet = options.quiet;
  terminal.stderrIsTerminal = environment.stderrIsTerminal;
  if (options.waitSeconds) {
    terminal.waitMs = static_cast<uint64_t>(std::llround(*options.waitSeconds * 1000.0));
  }
  return terminal;
}

LocalMoment LocalNow() {
  // Each device of --all reads the time into its own struct: no turn to take.
  const std::tm local = LocalTimeNow();
  if (local.tm_mday == 0) return {};
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min};
}

}  // namespace

Session::Session(Environment& environment, const GlobalOptions& options, JsonEvents* events)
    : environment_(environment),
      options_(options),
      // With --json, standard output carries the events alone.
      host_(events ? environment.err : environment.out, environment.err, environment.clock,
            TerminalOptionsFor(environment, options), environment.interruptCount),
      location_(options.location),
      startedAt_(environment.clock.NowMs()),
      events_(events) {
  if (events_) {
    host_.onMessage = [this](std::string_view kind, const std::string& text) {
      events_->Message(kind, text);
    };
  }
  if (events_) {
    host_.onProgress = [this](const std::string& label, const ProgressFigures& figures) {
      TellProgress(label, figures);
    };
    host_.onWaiting = [this](uint64_t seconds) { events_->Waiting(currentStep_, seconds); };
  }
  host_.onProgramming = environment_.console.programming;
  // The trace file is looked at before anything touches a port: it could be the port itself.
  OpenTrace();
  if (!environment_.iniFile.empty()) LoadPortTable(environment_.iniFile, table_);
  ResolvePort();
  if (events_ && !location_.empty()) events_->SetLocation(location_);
}

Session::~Session() = default;

void Session::ResolvePort() {
  if (options_.port.empty()) return;
  if (const std::optional<int> number = PortTable::ParseName(options_.port)) {
    if (!PortTable::IsPortNumber(*number)) {
      throw UsageError(FormatText(Tr(text::kCliBadPortFormat.data()), options_.port));
    }
    givenPort_ = number;
    RefuseUnopenablePort();
    return;
  }
  // Anything else must look like a path, so that a mistyped name is not taken for one.
  if (options_.port.find_first_of("/\\") == std::string::npos) {
    throw UsageError(FormatText(Tr(text::kCliBadPortFormat.data()), options_.port));
  }
  givenPort_ = table_.Assign(options_.port);
  if (!givenPort_)
    throw UsageError(FormatText(Tr(text::kCliNoFreeNumberFormat.data()), options_.port));
  RefuseUnopenablePort();
}

void Session::ChooseDevice(bool mayWait) {
  if (givenPort_) return;
  // The whole list, also with --device: a location not found is told with every one there is.
  const std::vector<DeviceEntry> entries = environment_.makeDevices(table_)->Entries();
  const std::vector<ListedDevice> attached = AttachedDevices(entries, Ports());
  RefuseUnnumberedDevice(UnnumberedDevices(entries), attached, options_.device);
  location_ = cli::ChooseDevice(attached, options_.device, mayWait);
  if (events_ && !location_.empty()) events_->SetLocation(location_);
  RefuseUnopenableDevicePort(attached, mayWait);
}

void Session::RefuseUnopenableDevicePort(const std::vector<ListedDevice>& attached, bool mayWait) {
  // The device the search will take: the one at --device, or the only one attached.
  const ListedDevice* device = nullptr;
  for (const ListedDevice& listed : attached) {
    if (options_.device.empty() ? attached.size() == 1 : listed.location == options_.device) {
      device = &listed;
      break;
    }
  }
  if (!device || Ports().Probe(device->port)) return;
  // As for a port --port names: a port the system refuses (held by another program, no serial
  // port, no access) cannot start the run; one not there yet may be waited for.
  const std::optional<OpenFailure> failure = Ports().LastFailure(device->port);
  const bool absent = !failure || failure->kind == OpenFailureKind::NoSuchDevice;
  if (mayWait && absent) return;
  throw UsageError(PortUnavailableText(device->port));
}

void Session::LearnLocationOfGivenPort() {
  if (!location_.empty() || !givenPort_) return;
  location_ = LocationOnPort(ListedDevices(Devices()), *givenPort_);
}

void Session::ShowClosingError(const std::string& text) {
  // A given port is not looked up in the device list before it is needed.
  LearnLocationOfGivenPort();
  const std::string shown = NamingDevice(text, location_);
  host_.ShowError(shown);
  closingMessage_ = shown;
}

void Session::RefuseUnopenablePort() {
  // A port that is missing, no serial port, or held by another program cannot start the run,
  // like any other mistake on the command line: said in one line before anything else.
  if (Ports().Probe(*givenPort_)) return;
  // A device that is not plugged in yet may be waited for; a port the system refuses may not.
  const std::optional<OpenFailure> failure = Ports().LastFailure(*givenPort_);
  const bool absent = !failure || failure->kind == OpenFailureKind::NoSuchDevice;
  if (AwaitsAbsentPort() && absent) return;
  throw UsageError(PortUnavailableText(*givenPort_));
}

void Session::TellAwaitedPort() {
  if (awaitedPortTold_ || options_.quiet) return;
  awaitedPortTold_ = true;
  // Said only when the system said so: a port missing for another reason is not named a path.
  const std::optional<OpenFailure> failure = Ports().LastFailure(*givenPort_);
  if (!failure || failure->kind != OpenFailureKind::NoSuchDevice) return;
  host_.Note(FormatValues(Tr("%1 does not exist yet; waiting for it to appear (--wait %2 s)"),
                          {table_.Path(*givenPort_), SecondsText(*options_.waitSeconds)}));
}

void Session::OpenTrace() {
  if (options_.trace.empty()) return;
  trace_.emplace(options_.trace);
  // Said once; the step goes on without its trace.
  trace_->onFailure = [this](const std::string& text) { host_.Note(text); };
}

void Session::TellProgress(const std::string& label, const ProgressFigures& figures) {
  // The host draws on every change of the window, and a step sets the same gauge many times
  // (every row of a page): a reader is told only what changed.
  auto progress = std::make_tuple(currentStep_, label, figures);
  if (lastProgress_ == progress) return;
  lastProgress_ = std::move(progress);
  events_->Progress(currentStep_, label, figures);
}

PortSystem& Session::Ports() {
  if (!ports_) ports_ = environment_.makePorts(table_);
  return *ports_;
}

DeviceList& Session::Devices() {
  if (!devices_) {
    devices_ = environment_.makeDevices(table_);
    if (!options_.device.empty()) devices_ = OnlyAtLocation(std::move(devices_), options_.device);
  }
  return *devices_;
}

TSL_RS& Session::Link() {
  if (!link_) link_ = NewLink(host_);
  return *link_;
}

std::unique_ptr<TSL_RS> Session::NewLink(corvane::Host& host) {
  auto link = std::make_unique<TSL_RS>(
      LinkServices{host, Ports(), environment_.clock, environment_.priority});
  link->SetPortType(TSL_RS::kRS232);
  if (trace_) {
    link->FrameObserver = [this](FrameDirection direction, std::span<const uint8_t> bytes) {
      std::string line = std::to_string(environment_.clock.NowMs() - startedAt_) +
                         (direction == FrameDirection::Sent       ? " TX"
                          : direction == FrameDirection::Received ? " RX"
                                                                  : " DISCARDED");
      char hex[4];
      for (uint8_t b : bytes) {
        std::snprintf(hex, sizeof hex, " %02X", b);
        line += hex;
      }
      line += '\n';
      trace_->Append(line);
    };
  }
  if (givenPort_) {
    // A given port is used as it is: falling back to another port would talk to whatever
    // device happens to sit there.
    // A port above the probed table is looked at alone: the scan never sees it.
    if (!link->ProbePortAbove(*givenPort_)) {
      if (!AwaitsAbsentPort()) throw Error(PortUnavailableText(*givenPort_));
      // Under whatever the link said of the ports it found (none, perhaps): the one wanted.
      TellAwaitedPort();
    }
    link->PortNumber = *givenPort_;
  }
  return link;
}

std::string Session::PortUnavailableText(int number) {
  // The system's reason, where it gave one, explained in the same line.
  if (const std::optional<OpenFailure> failure = Ports().LastFailure(number)) {
    return Ports().Describe(number) + ": " + OpenFailureAdvice(*failure);
  }
  return FormatText(Tr(text::kCliPortUnavailableFormat.data()), Ports().Describe(number));
}

StepContext& Session::Context() {
  if (!context_) {
    TSL_RS& link = Link();
    DeviceList& devices = Devices();
    context_ = std::make_unique<StepContext>(
        StepContext{link, host_, environment_.clock, devices, !givenPort_.has_value(),
                    std::filesystem::current_path(), LocalNow});
  }
  return *context_;
}

int Session::RunStep(const std::function<StepResult(StepContext&)>& step) {
  return StepRunner(*this).Run(step).status;
}

std::string Session::ShowWaitExpired() {
  std::string text =
      FormatText(Tr(text::kCliWaitExpiredFormat.data()), SecondsText(*options_.waitSeconds));
  host_.ShowError(text);
  return text;
}

}  // namespace corvane::cli

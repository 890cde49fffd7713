#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/errors.h"
#include "boot/device_connection.h"
#include "boot/step_context.h"
#include "cli/terminal_host.h"
#include "cli/trace_file.h"
#include "platform/port_table.h"
#include "settings/settings_state.h"

namespace corvane {
class Clock;
class DeviceList;
class PortSystem;
class Priority;
class TSL_RS;
}  // namespace corvane

namespace corvane::cli {

class JsonEvents;

// Bad command-line input: its text goes to stderr and the program ends with status 2.
class UsageError : public Error {
 public:
  using Error::Error;
};

struct JsonEnding;

// What a run tells the console it runs in, and asks of it (console.h); main() connects the
// real console, tests what they watch. Each may be left empty.
struct ConsoleHooks {
  // A firmware update begins (true) or ends (false) writing the device's flash: meanwhile a
  // first Ctrl+C only warns (interrupt_state.h).
  std::function<void(bool begins)> programming;
  // Whether a write to stdout or stderr failed: the run then ends with status 4.
  std::function<bool()> outputLost;
  // --json: the closing event that a signal ending the run writes; the run's own closing event
  // is written only when claimJsonEnding says so, and then jsonEndingWritten is called.
  std::function<void(const JsonEnding&)> armJsonEnding;
  std::function<bool()> claimJsonEnding;
  std::function<void()> jsonEndingWritten;
  // What the device would hold if a signal ended the run now, in the words its log would end
  // with (--all); told as the run goes on.
  std::function<void(const std::string& text)> holdsIfStopped;
};

// What the program runs on: the real machine in main(), fakes in the tests.
struct Environment {
  std::ostream& out;
  std::ostream& err;
  Clock& clock;
  Priority& priority;
  std::function<std::unique_ptr<PortSystem>(const PortTable&)> makePorts;
  std::function<std::unique_ptr<DeviceList>(const PortTable&)> makeDevices;
  // What Ctrl+C has asked for: kNoInterrupt, kStopAtSafePoint or kStopEverywhere
  // (interrupt_state.h).
  std::function<int()> interruptCount;
  bool stderrIsTerminal = false;
  bool stdinIsTerminal = false;
  // The program's ini file, whose section "Ports" maps port numbers to device paths; empty:
  // none (main() gives corvane-cli.ini beside the executable).
  std::filesystem::path iniFile = {};
  ConsoleHooks console = {};
};

// The options that come before the command.
struct GlobalOptions {
  std::string port;    // empty: search for the device
  std::string device;  // --device LOCATION: the search takes only the device plugged in there
  // Where the device this run works on is plugged in, when known before the run (the one
  // device found, --device, or each device of --all); empty: unknown.
  std::string location;
  std::string trace;  // empty: no trace
  bool quiet = false;
  bool json = false;  // events on stdout (json_events.h), the person's text on stderr
  std::optional<double> waitSeconds;
  // The command waits (--wait) for a --port that is not there yet instead of refusing it.
  bool awaitGivenPort = false;
};

// One run of the program: the terminal host, the port table, and (once a command asks for it)
// the link object with its ports, the device list and the step context. Building the link
// scans the ports, so commands check their own input first.
class Session {
 public:
  // `events`: where --json events go (nullptr without --json); it outlives the session.
  Session(Environment& environment, const GlobalOptions& options, JsonEvents* events = nullptr);
  ~Session();

  Environment& Env() { return environment_; }
  TerminalHost& Host() { return host_; }

  // The link object, built on first use by NewLink with the terminal host.
  TSL_RS& Link();
  // A link object of its own that reports to `host`, with its frames traced when --trace asks
  // for it. With --port it is set to that port and the device is not searched for; throws
  // Error when the given port cannot be opened.
  std::unique_ptr<TSL_RS> NewLink(corvane::Host& host);
  PortSystem& Ports();
  DeviceList& Devices();
  StepContext& Context();
  // One line: "COMn (path): " and why, in the product's words, when the system said; else
  // "COMn cannot be opened: ...".
  std::string PortUnavailableText(int number);
  // The device path of port `number` for this run.
  std::string PortPath(int number) const { return table_.Path(number); }
  // True when --port names the port (the device is not searched for).
  bool PortGiven() const { return !options_.port.empty(); }
  // True when --wait gives the device time to answer.
  bool Waits() const { return options_.waitSeconds.has_value(); }

  // Runs a step procedure and turns its ending into an exit status; errors it does not catch
  // are shown on stderr (status 1), as the desktop program's general error display would. A
  // step cancelled while the system refused the device's port is told why.
  int RunStep(const std::function<StepResult(StepContext&)>& step);
  // What the settings steps keep between them; it lives as long as the session.
  SettingsState& Settings() { return settings_; }
  // Tells that --wait ran out before the device answered; hands back the text shown.
  std::string ShowWaitExpired();

  // The --json events, or nullptr.
  JsonEvents* Events() { return events_; }
  // The step that progress events name.
  void SetCurrentStep(std::string step) { currentStep_ = std::move(step); }
  // The command's closing message, for the closing event and the summary of --all: the
  // closing message of its last step, or the one the command showed itself after it.
  void SetClosingMessage(std::string text) { closingMessage_ = std::move(text); }
  // Shows `text` as an error that closes the command, and keeps it as its closing message.
  // The commands it suggests name this run's device (--device) when its location is known.
  void ShowClosingError(const std::string& text);
  // For a command that works on one device: unless --port names its port, decides which of the
  // devices attached it is (device_choice.h), before any port is touched. Throws UsageError
  // when that is unclear: several attached and no --device, or none where --device says
  // (unless `mayWait`: the command waits for the device to appear).
  void ChooseDevice(bool mayWait);
  // Where the device this run works on is plugged in; empty when unknown.
  const std::string& DeviceLocation() const { return location_; }
  const std::string& ClosingMessage() const { return closingMessage_; }
  // What the steps found out (StepRunner tells), for the summary of --all: the device as it
  // last answered, and the first backup file written.
  void NoteDevice(const DeviceIdentity& device) { device_ = device; }
  void NoteWrittenFile(const std::filesystem::path& file) {
    if (writtenFile_.empty()) writtenFile_ = file;
  }
  const std::optional<DeviceIdentity>& SeenDevice() const { return device_; }
  const std::filesystem::path& WrittenFile() const { return writtenFile_; }

 private:
  void ResolvePort();
  // The location of the device on the given port, when one the system lists names it; kept.
  void LearnLocationOfGivenPort();
  // Throws UsageError when the port of the device ChooseDevice took cannot be opened now
  // (when `mayWait`, unless it is only not there yet).
  void RefuseUnopenableDevicePort(const std::vector<ListedDevice>& attached, bool mayWait);
  // Throws UsageError when the port --port names cannot be opened now.
  void RefuseUnopenablePort();
  // The command waits (--wait) for a --port that is not there yet.
  bool AwaitsAbsentPort() const { return options_.awaitGivenPort && options_.waitSeconds; }
  // Says once that the --port path is not there yet and is waited for.
  void TellAwaitedPort();
  void OpenTrace();
  // Tells onProgress's events, each only when it differs from the one before.
  void TellProgress(const std::string& label, const ProgressFigures& figures);

  Environment& environment_;
  GlobalOptions options_;
  TerminalHost host_;
  PortTable table_;
  std::optional<int> givenPort_;
  bool awaitedPortTold_ = false;
  std::string location_;
  std::unique_ptr<PortSystem> ports_;
  std::unique_ptr<DeviceList> devices_;
  std::unique_ptr<TSL_RS> link_;
  SettingsState settings_;
  std::unique_ptr<StepContext> context_;
  std::optional<TraceFile> trace_;
  uint64_t startedAt_;
  JsonEvents* events_ = nullptr;
  std::string currentStep_;
  // The last progress event told: its step, label and figures.
  std::optional<std::tuple<std::string, std::string, ProgressFigures>> lastProgress_;
  std::string closingMessage_;
  std::optional<DeviceIdentity> device_;
  std::filesystem::path writtenFile_;
};

}  // namespace corvane::cli

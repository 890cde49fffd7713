#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "boot/step_context.h"
#include "platform/port_table.h"
#include "settings/settings_state.h"

namespace corvane {

class Host;
class Clock;
class DeviceList;
class PlacedWindow;
class PortSystem;
class Priority;
class TSL_RS;

// What the main window's logic needs from the window on screen.
class MainWindowView {
 public:
  virtual ~MainWindowView() = default;
  virtual void SetTitle(const std::string& title) = 0;
  virtual void SetAutoSearchChecked(bool checked) = 0;
  virtual void SetManualPortEnabled(bool enabled) = 0;
  virtual void SetStepsEnabled(bool enabled) = 0;
  // The first folder of the firmware file dialog.
  virtual void SetFirmwareDialogFolder(const std::filesystem::path& folder) = 0;
  virtual PlacedWindow& Placement() = 0;
  // The application's general error display: the error's own text and an OK button.
  virtual void ShowApplicationError(const std::string& text) = 0;
};

// A step as the main window runs it: the shared context and the settings state the window
// keeps between steps (the firmware update leaves it alone).
using StepProcedure = std::function<StepResult(StepContext&, SettingsState&)>;

// The three steps behind the buttons "Считать настройки из МК", "Загрузить прошивку" and
// "Записать настройки в МК".
struct StepProcedures {
  StepProcedure backup;
  StepProcedure firmwareUpdate;
  StepProcedure restore;
};

// The procedures of the core: settings backup, firmware update, settings restore.
StepProcedures DefaultStepProcedures();

// Where the main window's logic gets the rest of the system from. Everything referenced
// outlives the logic.
struct MainWindowServices {
  std::filesystem::path executable;  // the ini file and the backups live beside it
  Host& host;
  Clock& clock;
  Priority& priority;
  // Called once, after the ini file's "Ports" section has been read into the table.
  std::function<std::unique_ptr<PortSystem>(const PortTable&)> createPorts;
  std::function<std::unique_ptr<DeviceList>(const PortTable&)> createDevices;
  std::function<LocalMoment()> now;
  StepProcedures steps;
};

// Where a desktop program's main window takes its ports, devices, clock reading and step
// procedures from.
struct MainWindowSources {
  std::function<std::unique_ptr<PortSystem>(const PortTable&)> createPorts;
  std::function<std::unique_ptr<DeviceList>(const PortTable&)> createDevices;
  std::function<LocalMoment()> now;
  StepProcedures steps;
};

// The system's own ports and devices, the local time and the core's step procedures.
MainWindowSources SystemMainWindowSources();

// The local date and time now.
LocalMoment CurrentLocalMoment();

// Makes '.' the decimal separator of number formatting and the executable's folder the
// current directory. Throws FileError when the folder cannot be entered.
void ApplyStartupDefaults(const std::filesystem::path& executable);

// What the main window does, apart from drawing itself: start-up and close, the automatic
// search switch, the manual port button and the three steps. The steps never overlap: while
// one runs, the step buttons and the manual port button are disabled and do nothing, and
// closing the window is refused.
class MainWindowLogic {
 public:
  MainWindowLogic(MainWindowView& view, MainWindowServices services);
  ~MainWindowLogic();
  MainWindowLogic(const MainWindowLogic&) = delete;
  MainWindowLogic& operator=(const MainWindowLogic&) = delete;

  // The window's first show: title, start-up defaults, the link object, the ini file.
  // Later shows (after the window was minimised) do nothing.
  void FormShow();
  // Whether the window may close now; false while a step runs.
  bool CanClose() const { return !stepRunning_; }
  // The window closes: the settings go into the ini file.
  void FormClose();

  void cbAutoClick(bool checked);
  void bRS232Click();
  void bGetParamsClick();
  void bLoadProgClick();
  void bSetParamsClick();

  bool StepRunning() const { return stepRunning_; }
  // The link object: created by the first FormShow, then kept until the logic ends.
  TSL_RS* Link() const { return link_.get(); }
  const PortTable& Ports() const { return portTable_; }

  bool AutoSearch = true;
  SettingsState Settings;

 private:
  class StepRun;
  void RunStep(const StepProcedure& procedure);
  // Runs `action` and shows any error it raises in the general error display.
  void Reporting(const std::function<void()>& action);

  MainWindowView& view_;
  MainWindowServices services_;
  PortTable portTable_;
  std::unique_ptr<PortSystem> ports_;
  std::unique_ptr<DeviceList> devices_;
  std::unique_ptr<TSL_RS> link_;
  bool shown_ = false;
  bool stepRunning_ = false;
};

}  // namespace corvane

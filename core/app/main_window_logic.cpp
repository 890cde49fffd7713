#include "app/main_window_logic.h"

#include <clocale>
#include <ctime>
#include <system_error>
#include <vector>

#include "app/access_password.h"
#include "app/ini_file.h"
#include "app/port_settings.h"
#include "app/window_state.h"
#include "base/errors.h"
#include "base/format.h"
#include "base/host.h"
#include "base/texts.h"
#include "boot/device_connection.h"
#include "link/access_lock.h"
#include "link/tsl_rs.h"
#include "platform/device_list.h"
#include "platform/files.h"
#include "platform/local_time.h"
#include "platform/serial_port.h"

namespace corvane {
namespace {

constexpr char kCommonSection[] = "Common";
constexpr char kAutoKey[] = "Auto";
constexpr char kMainWindowSection[] = "MainWindow";
constexpr int32_t kStartBaudRate = 115200;

}  // namespace

LocalMoment CurrentLocalMoment() {
  const std::tm local = LocalTimeNow();
  if (local.tm_mday == 0) return {};  // a time the system could not convert
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min};
}

void ApplyStartupDefaults(const std::filesystem::path& executable) {
  // Numbers are written with '.' whatever the regional settings say; the toolkit may have
  // taken the user's locale for the C library at start.
  std::setlocale(LC_NUMERIC, "C");
  const std::filesystem::path folder = executable.parent_path();
  std::error_code ec;
  std::filesystem::current_path(folder, ec);
  if (ec) {
    throw FileError(FormatText(text::kCannotEnterFolderFormat, PathToUtf8(folder)) + " " +
                    ec.message());
  }
}

// Keeps the step buttons and the manual port button disabled for the life of one step and
// enables them again on every way out.
class MainWindowLogic::StepRun {
 public:
  explicit StepRun(MainWindowLogic& logic) : logic_(logic) {
    logic_.stepRunning_ = true;
    logic_.view_.SetStepsEnabled(false);
    logic_.view_.SetManualPortEnabled(false);
  }
  ~StepRun() {
    logic_.stepRunning_ = false;
    logic_.view_.SetStepsEnabled(true);
    logic_.view_.SetManualPortEnabled(!logic_.AutoSearch);
  }
  StepRun(const StepRun&) = delete;
  StepRun& operator=(const StepRun&) = delete;

 private:
  MainWindowLogic& logic_;
};

MainWindowLogic::MainWindowLogic(MainWindowView& view, MainWindowServices services)
    : view_(view), services_(std::move(services)) {}

MainWindowLogic::~MainWindowLogic() = default;

void MainWindowLogic::Reporting(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    view_.ShowApplicationError(e.what());
  }
}

void MainWindowLogic::FormShow() {
  if (shown_) return;
  shown_ = true;
  const auto& executable = services_.executable;

  view_.SetTitle(std::string(text::kMainTitle));
  // A folder that cannot be entered is reported; the window still starts.
  Reporting([&] { ApplyStartupDefaults(executable); });

  // The ini file may map port numbers to other devices; the link object's first scan
  // must already see them. A file that cannot be read is reported once, below.
  try {
    LoadPortTable(TMIniFile::PathFor(executable), portTable_);
  } catch (const std::exception&) {
  }
  ports_ = services_.createPorts(portTable_);
  devices_ = services_.createDevices(portTable_);
  link_ = std::make_unique<TSL_RS>(
      LinkServices{services_.host, *ports_, services_.clock, services_.priority});
  link_->SetPortType(TSL_RS::kRS232);

  AutoSearch = true;
  InstallDefaultAccessPassword();
  // An ini file that cannot be created or read is reported, and the window goes on with
  // the defaults.
  Reporting([&] {
    TMIniFile ini(executable);
    link_->LoadSettings(ini);
    AutoSearch = ini.ReadBool(kCommonSection, kAutoKey, AutoSearch);
    ReadWindowState(ini, kMainWindowSection, view_.Placement());
    InstallAccessPassword(ini);
  });

  // This program's own window never asks for the password.
  AccessGranted = true;
  view_.SetFirmwareDialogFolder(executable.parent_path());

  link_->SetBaudRate(kStartBaudRate);
  link_->SetActive(false);
  link_->SetPortType(TSL_RS::kRS232);

  view_.SetAutoSearchChecked(AutoSearch);
  view_.SetManualPortEnabled(!AutoSearch);
}

void MainWindowLogic::FormClose() {
  const auto& executable = services_.executable;
  Reporting([&] { ApplyStartupDefaults(executable); });
  Reporting([&] {
    TMIniFile ini(executable);
    if (link_) link_->SaveSettings(ini);
    ini.WriteBool(kCommonSection, kAutoKey, AutoSearch);
    WriteWindowState(ini, kMainWindowSection, view_.Placement());
  });
}

void MainWindowLogic::cbAutoClick(bool checked) {
  AutoSearch = checked;
  view_.SetManualPortEnabled(!AutoSearch && !stepRunning_);
}

void MainWindowLogic::bRS232Click() {
  if (!link_ || stepRunning_) return;
  Reporting([&] {
    // The dialog offers the ports above COM32 that devices were found on beside its table.
    link_->SetDevicePorts(ListedDevicePorts(*devices_));
    link_->SelectPort();
    link_->SetActive(false);
  });
}

void MainWindowLogic::RunStep(const StepProcedure& procedure) {
  // A click that arrives while a step runs (its waits let clicks through) starts nothing.
  if (!link_ || stepRunning_ || !procedure) return;
  StepRun run(*this);
  StepContext context{*link_,       services_.host, services_.clock,
                      *devices_,    AutoSearch,     services_.executable.parent_path(),
                      services_.now};
  Reporting([&] {
    // With several devices attached the search would take whichever the system lists first,
    // and a backup or a firmware could go to the wrong one: the person chooses the port.
    if (AutoSearch) {
      const std::vector<ListedDevice> found = AttachedDevices(*devices_, *ports_);
      if (found.size() > 1) {
        services_.host.ShowError(FormatText(text::kSeveralDevicesFormat, DevicePortsText(found)));
        return;
      }
    }
    procedure(context, Settings);
  });
}

void MainWindowLogic::bGetParamsClick() {
  RunStep(services_.steps.backup);
}
void MainWindowLogic::bLoadProgClick() {
  RunStep(services_.steps.firmwareUpdate);
}
void MainWindowLogic::bSetParamsClick() {
  RunStep(services_.steps.restore);
}

}  // namespace corvane

#pragma once

#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/main_window_logic.h"
#include "app/window_state.h"
#include "qt_host.h"

class QCheckBox;
class QFileDialog;
class QGroupBox;
class QLabel;
class QPushButton;

namespace corvane::gui {

class LogoWidget;

// What the main window is started with: the executable (the ini file and the backups live
// beside it), where its ports and devices come from, the clock and the step procedures.
struct MainFormOptions {
  std::filesystem::path executable;
  std::function<std::unique_ptr<PortSystem>(const PortTable&)> createPorts;
  std::function<std::unique_ptr<DeviceList>(const PortTable&)> createDevices;
  std::function<LocalMoment()> now;
  StepProcedures steps;
};

// The system's own ports, devices, clock and the core's step procedures.
MainFormOptions SystemMainFormOptions(const std::filesystem::path& executable);

// The main window: three steps, the automatic search switch and the manual port button.
// It shows and forwards; what happens lives in MainWindowLogic.
class TMainForm : public QWidget, public MainWindowView, public PlacedWindow {
  Q_OBJECT

 public:
  explicit TMainForm(MainFormOptions options);
  ~TMainForm() override;

  MainWindowLogic& Logic() { return *logic_; }
  QtHost& Host() { return *host_; }

  QCheckBox* cbAuto;
  QPushButton* bRS232;
  QGroupBox* GroupBox1;
  QLabel* Label2;
  QPushButton* bGetParams;
  QGroupBox* GroupBox2;
  QLabel* Label3;
  QPushButton* bLoadProg;
  QGroupBox* GroupBox4;
  QLabel* Label1;
  QPushButton* bSetParams;
  LogoWidget* Image1;
  QFileDialog* OpenDialog1;
  QFileDialog* OpenDialog2;

  // MainWindowView
  void SetTitle(const std::string& title) override;
  void SetAutoSearchChecked(bool checked) override;
  void SetManualPortEnabled(bool enabled) override;
  void SetStepsEnabled(bool enabled) override;
  void SetFirmwareDialogFolder(const std::filesystem::path& folder) override;
  PlacedWindow& Placement() override { return *this; }
  void ShowApplicationError(const std::string& text) override;

  // PlacedWindow: the outer edges and size, as the ini file keeps them.
  WindowShowState State() const override;
  void SetState(WindowShowState state) override;
  int32_t Left() const override;
  void SetLeft(int32_t left) override;
  int32_t Top() const override;
  void SetTop(int32_t top) override;
  int32_t Width() const override;
  void SetWidth(int32_t width) override;
  int32_t Height() const override;
  void SetHeight(int32_t height) override;
  bool Sizeable() const override { return false; }
  std::vector<ScreenRect> Screens() const override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildControls();
  QFileDialog* FileDialogFor(FileKind kind);
  // Runs a handler; nothing may escape into the event loop.
  void Handle(const std::function<void()>& handler);

  std::unique_ptr<QtHost> host_;
  std::unique_ptr<MainWindowLogic> logic_;
  bool settingsDialogUsed_ = false;
};

}  // namespace corvane::gui

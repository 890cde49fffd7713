#pragma once

#include <windows.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "app/main_window_logic.h"
#include "app/window_state.h"
#include "win32_host.h"

namespace corvane::win32gui {

void RegisterMainFormClasses();

// The main window: three steps, the automatic search switch and the manual port button,
// laid out as the Qt program's. It shows and forwards; what happens lives in MainWindowLogic.
class TMainForm final : public MainWindowView, public PlacedWindow {
 public:
  TMainForm(const std::filesystem::path& executable, MainWindowSources sources);
  ~TMainForm() override;
  TMainForm(const TMainForm&) = delete;
  TMainForm& operator=(const TMainForm&) = delete;

  HWND Window() const { return window_; }
  Win32Host& Host() { return *host_; }
  void Show();

  HWND cbAuto = nullptr;
  HWND bRS232 = nullptr;
  HWND GroupBox1 = nullptr;
  HWND Label2 = nullptr;
  HWND bGetParams = nullptr;
  HWND GroupBox2 = nullptr;
  HWND Label3 = nullptr;
  HWND bLoadProg = nullptr;
  HWND GroupBox4 = nullptr;
  HWND Label1 = nullptr;
  HWND bSetParams = nullptr;
  HWND Image1 = nullptr;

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

 private:
  friend void RegisterMainFormClasses();
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  void BuildControls();
  void OnCommand(int id, int code);
  // Runs a handler; nothing may escape into the system's window code.
  void Guarded(const std::function<void()>& handler);
  RECT Outer() const;
  void MoveTo(int32_t left, int32_t top, int32_t width, int32_t height);

  HWND window_ = nullptr;
  HWND focus_ = nullptr;
  std::unique_ptr<Win32Host> host_;
  std::unique_ptr<MainWindowLogic> logic_;
  bool shown_ = false;
};

// Registers the window classes of the main window and its logo.
void RegisterMainFormClasses();

}  // namespace corvane::win32gui

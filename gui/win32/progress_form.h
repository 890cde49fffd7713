#pragma once

#include <windows.h>

#include <string>

namespace corvane::win32gui {

void RegisterProgressClasses();

// The progress window: "Progress...", client area 261 x 113, a single fixed border without
// title-bar buttons, centred over the main window and on top of other windows. A label, a
// gauge from 0 to 100 that shows its percentage, and the Cancel button (Esc presses it while
// it is there to press).
class TProgressForm {
 public:
  explicit TProgressForm(HWND mainWindow);
  ~TProgressForm();
  TProgressForm(const TProgressForm&) = delete;
  TProgressForm& operator=(const TProgressForm&) = delete;

  HWND Window() const { return window_; }
  void SetLabel(const std::string& text);
  void SetGaugeVisible(bool visible);
  void SetGaugeValue(int value);
  void SetCancelVisible(bool visible);
  bool Cancelled() const { return cancelled_; }

  // Handles the keys the window answers to before they are dispatched; true when `message`
  // was taken.
  bool PreTranslate(const MSG& message);

  HWND ProgressLabel = nullptr;
  HWND ProgressGauge = nullptr;
  HWND BitBtn1 = nullptr;

 private:
  friend void RegisterProgressClasses();
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void BitBtn1Click();

  HWND window_ = nullptr;
  HWND mainWindow_ = nullptr;
  bool cancelled_ = false;
};

// Registers the window classes of the progress window and its gauge.
void RegisterProgressClasses();

}  // namespace corvane::win32gui

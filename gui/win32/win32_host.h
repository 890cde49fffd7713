#pragma once

#include <windows.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/host.h"

namespace corvane::win32gui {

class TProgressForm;

// The core's host on the Win32 desktop: message boxes, the progress window, the open-file
// dialogs and the port dialogs, over the main window.
class Win32Host final : public Host {
 public:
  explicit Win32Host(HWND mainWindow);
  ~Win32Host() override;

  // The window a box or dialog opened now belongs to: the progress window while a step
  // shows it, else the main window.
  HWND DialogParent() const;
  // The first folder of the firmware file dialog.
  void SetFirmwareFolder(const std::filesystem::path& folder) { firmwareFolder_ = folder; }

  // Keys for the progress window and the main window's keyboard navigation, before a message
  // is dispatched; true when the message was taken.
  bool PreTranslate(MSG& message);

  void ShowError(const std::string& text) override;
  void ShowInfo(const std::string& text) override;
  bool AskYesNo(const std::string& text) override;
  std::unique_ptr<ProgressWindow> CreateProgress() override;
  void ProcessMessages() override;
  std::optional<std::filesystem::path> ChooseFile(FileKind kind) override;
  std::optional<std::string> ChoosePort(const std::vector<PortEntry>& entries,
                                        int preselected) override;
  std::optional<int32_t> ChooseBaudRate(int32_t current) override;
  std::optional<std::string> AskPassword(const std::string& prompt) override;

 private:
  class Progress;

  HWND mainWindow_;
  TProgressForm* progress_ = nullptr;
  std::filesystem::path firmwareFolder_;
  std::filesystem::path settingsFolder_;
};

}  // namespace corvane::win32gui

#include "win32_host.h"

#include <commdlg.h>

#include <system_error>

#include "app/dialog_rules.h"
#include "base/texts.h"
#include "message_boxes.h"
#include "platform/win32/win32_text.h"
#include "port_dialogs.h"
#include "progress_form.h"

namespace corvane::win32gui {
namespace {

// Room for the longest path Windows knows (32767 characters) and its end.
constexpr size_t kPathBuffer = 32768;

// "Description|*.ext" as the dialog wants it: "Description\0*.ext\0\0".
std::wstring DialogFilter(std::string_view filter) {
  const FileFilter split = SplitFileFilter(filter);
  std::wstring result = win32::Widen(split.description);
  result.push_back(L'\0');
  result += win32::Widen(split.patterns);
  result.push_back(L'\0');
  result.push_back(L'\0');
  return result;
}

}  // namespace

// The core's view of one progress window; destroying it closes the window.
class Win32Host::Progress final : public ProgressWindow {
 public:
  Progress(Win32Host& host, HWND mainWindow)
      : host_(host), form_(std::make_unique<TProgressForm>(mainWindow)) {
    host_.progress_ = form_.get();
  }
  ~Progress() override {
    if (host_.progress_ == form_.get()) host_.progress_ = nullptr;
  }
  void SetLabel(const std::string& text) override { form_->SetLabel(text); }
  void SetGaugeVisible(bool visible) override { form_->SetGaugeVisible(visible); }
  void SetGaugeValue(int value) override { form_->SetGaugeValue(value); }
  void SetCancelVisible(bool visible) override { form_->SetCancelVisible(visible); }
  bool Cancelled() const override { return form_->Cancelled(); }

 private:
  Win32Host& host_;
  std::unique_ptr<TProgressForm> form_;
};

Win32Host::Win32Host(HWND mainWindow) : mainWindow_(mainWindow) {}
Win32Host::~Win32Host() = default;

HWND Win32Host::DialogParent() const {
  if (progress_ && IsWindowVisible(progress_->Window())) return progress_->Window();
  return mainWindow_;
}

bool Win32Host::PreTranslate(MSG& message) {
  if (progress_ && progress_->PreTranslate(message)) return true;
  return mainWindow_ && IsDialogMessageW(mainWindow_, &message) != FALSE;
}

void Win32Host::ShowError(const std::string& text) {
  win32gui::ShowError(DialogParent(), text);
}

void Win32Host::ShowInfo(const std::string& text) {
  win32gui::ShowInfo(DialogParent(), text);
}

bool Win32Host::AskYesNo(const std::string& text) {
  return win32gui::AskYesNo(DialogParent(), text);
}

std::unique_ptr<ProgressWindow> Win32Host::CreateProgress() {
  return std::make_unique<Progress>(*this, mainWindow_);
}

void Win32Host::ProcessMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // For the main loop, once the step has ended.
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    if (PreTranslate(message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

std::optional<std::filesystem::path> Win32Host::ChooseFile(FileKind kind) {
  const bool firmware = kind == FileKind::Firmware;
  std::filesystem::path& folder = firmware ? firmwareFolder_ : settingsFolder_;
  std::error_code ec;
  const auto current = std::filesystem::current_path(ec);
  // The settings dialog starts where the program works: the current directory.
  if (folder.empty() && !ec) folder = current;

  const std::wstring filter =
      DialogFilter(firmware ? text::kFirmwareFilter : text::kSettingsFilter);
  const std::wstring initial = folder.native();
  std::wstring file(kPathBuffer, L'\0');
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = DialogParent();
  dialog.lpstrFilter = filter.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.lpstrInitialDir = initial.empty() ? nullptr : initial.c_str();
  // Only an existing file in an existing folder; no read-only box; the dialog can be resized.
  // Backups go into the current directory, so the dialog must leave it alone.
  dialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY |
                 OFN_ENABLESIZING | OFN_NOCHANGEDIR | OFN_DONTADDTORECENT;
  const BOOL chosen = GetOpenFileNameW(&dialog);
  // Some systems move the current directory all the same; it goes back.
  if (!ec) std::filesystem::current_path(current, ec);
  if (!chosen) return std::nullopt;
  std::filesystem::path path(file.c_str());
  // The next time, the dialog opens where this file was found.
  folder = path.parent_path();
  return path;
}

std::optional<std::string> Win32Host::ChoosePort(const std::vector<PortEntry>& entries,
                                                 int preselected) {
  return RunPortDialog(DialogParent(), entries, preselected);
}

std::optional<int32_t> Win32Host::ChooseBaudRate(int32_t current) {
  return RunBaudRateDialog(DialogParent(), current);
}

std::optional<std::string> Win32Host::AskPassword(const std::string& prompt) {
  return RunPasswordDialog(DialogParent(), prompt);
}

}  // namespace corvane::win32gui

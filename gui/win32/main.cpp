// corvane.exe: the Windows desktop program.
#include <windows.h>
// After windows.h: it needs the Windows types.
#include <commctrl.h>

#include "main_form.h"
#include "platform/files.h"
#include "platform/single_instance.h"
#include "progress_form.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const std::filesystem::path executable = corvane::ExecutablePath();
  // A second copy under the same executable file name ends at once, without a message.
  const auto claim = corvane::ClaimSingleInstance(corvane::PathToUtf8(executable.filename()));
  if (!claim) return 0;

  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof(controls);
  controls.dwICC = ICC_STANDARD_CLASSES | ICC_UPDOWN_CLASS;
  InitCommonControlsEx(&controls);
  corvane::win32gui::RegisterMainFormClasses();
  corvane::win32gui::RegisterProgressClasses();

  corvane::win32gui::TMainForm mainForm(executable, corvane::SystemMainWindowSources());
  mainForm.Show();

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (mainForm.Host().PreTranslate(message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}

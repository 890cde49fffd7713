#include "message_boxes.h"

#include "base/texts.h"
#include "platform/win32/win32_text.h"

namespace corvane::win32gui {
namespace {

// The box being opened on this thread; the hook names its buttons when it appears.
HHOOK boxHook = nullptr;
WNDPROC boxProc = nullptr;

// A box with Yes and No has no Cancel, so the system ignores Esc there; it means No.
LRESULT CALLBACK QuestionProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL && GetDlgItem(box, IDNO)) {
    wParam = MAKEWPARAM(IDNO, BN_CLICKED);
    lParam = reinterpret_cast<LPARAM>(GetDlgItem(box, IDNO));
  }
  return CallWindowProcW(boxProc, box, message, wParam, lParam);
}

LRESULT CALLBACK NameButtons(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_ACTIVATE) {
    HWND box = reinterpret_cast<HWND>(wParam);
    if (HWND ok = GetDlgItem(box, IDOK)) SetWindowTextW(ok, L"OK");
    if (HWND yes = GetDlgItem(box, IDYES)) SetWindowTextW(yes, L"&Yes");
    if (HWND no = GetDlgItem(box, IDNO)) {
      SetWindowTextW(no, L"&No");
      boxProc = reinterpret_cast<WNDPROC>(
          SetWindowLongPtrW(box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(QuestionProc)));
    }
    // Only the box's own first activation.
    UnhookWindowsHookEx(boxHook);
    boxHook = nullptr;
    return 0;
  }
  return CallNextHookEx(boxHook, code, wParam, lParam);
}

int Box(HWND owner, const std::string& text, std::string_view title, UINT kind) {
  boxHook = SetWindowsHookExW(WH_CBT, NameButtons, nullptr, GetCurrentThreadId());
  const std::wstring wideText = win32::Widen(text);
  const std::wstring wideTitle = win32::Widen(title);
  // Modal to the whole program where no window owns it.
  const UINT modality = owner ? MB_APPLMODAL : MB_TASKMODAL;
  const int result =
      MessageBoxW(owner, wideText.c_str(), wideTitle.c_str(), kind | modality | MB_SETFOREGROUND);
  if (boxHook) {
    UnhookWindowsHookEx(boxHook);
    boxHook = nullptr;
  }
  return result;
}

}  // namespace

void ShowError(HWND owner, const std::string& text) {
  Box(owner, text, text::kErrorTitle, MB_OK | MB_ICONERROR);
}

void ShowInfo(HWND owner, const std::string& text) {
  Box(owner, text, text::kInformationTitle, MB_OK | MB_ICONINFORMATION);
}

bool AskYesNo(HWND owner, const std::string& text) {
  return Box(owner, text, text::kConfirmTitle, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON1) == IDYES;
}

}  // namespace corvane::win32gui

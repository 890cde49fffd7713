/*
 * Shows a small topmost popup with a label, a percentage bar and a Cancel button while a long step
 * runs. RegisterProgressClasses has to run before the first form is built, because the constructor
 * creates windows of both classes. The label and gauge setters repaint straight away, so progress
 * shows even when the step pumps no messages; clicks and keys need the caller's message loop,
 * which should offer each message to PreTranslate before dispatching it. Cancelling just sets a
 * flag for the caller to poll and leaves the window open.
 */
#include "progress_form.h"

#include <algorithm>
#include <string>

#include "base/texts.h"
#include "glyphs.h"
#include "ui.h"

namespace corvane::win32gui {
namespace {

constexpr wchar_t kProgressClass[] = L"TProgressForm";
constexpr wchar_t kGaugeClass[] = L"TGauge";
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_TOPMOST | WS_EX_CONTROLPARENT;

// The gauge: a bar from 0 to 100 with its value as a percentage in the middle, drawn in the
// window's text colour over the empty part and in the highlight's over the filled part.
LRESULT CALLBACK GaugeProc(HWND gauge, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(gauge, &paint);
      RECT all;
      GetClientRect(gauge, &all);
      DrawEdge(dc, &all, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
      // The value sits in the gauge window's user data, which starts at zero, so a new gauge
      // paints 0%.
      const int value = static_cast<int>(GetWindowLongPtrW(gauge, GWLP_USERDATA));
      RECT filled = all;
      // With 218 pixels inside the edge, a value of 25 gives 54.5, which MulDiv rounds to 55.
      filled.right = all.left + MulDiv(all.right - all.left, value, 100);
      RECT empty = all;
      empty.left = filled.right;
      FillRect(dc, &filled, GetSysColorBrush(COLOR_HIGHLIGHT));
      FillRect(dc, &empty, GetSysColorBrush(COLOR_WINDOW));
      const std::wstring percent = std::to_wstring(value) + L"%";
      HGDIOBJ oldFont = SelectObject(dc, ProgramFont());
      SetBkMode(dc, TRANSPARENT);
      // The text is drawn twice at the same place, each pass clipped to one part, so a digit that
      // straddles the boundary changes colour in the middle.
      for (const auto& [part, colour] :
           {std::pair{filled, COLOR_HIGHLIGHTTEXT}, std::pair{empty, COLOR_WINDOWTEXT}}) {
        HRGN clip = CreateRectRgnIndirect(&part);
        SelectClipRgn(dc, clip);
        SetTextColor(dc, GetSysColor(colour));
        RECT text = all;
        DrawTextW(dc, percent.c_str(), -1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        SelectClipRgn(dc, nullptr);
        // Selecting a clip region copies it, so this handle still has to be deleted on each pass.
        DeleteObject(clip);
      }
      SelectObject(dc, oldFont);
      EndPaint(gauge, &paint);
      return 0;
    }
    // WM_PAINT covers the whole client area, so skipping the erase avoids flicker.
    case WM_ERASEBKGND:
      return 1;
    default:
      return DefWindowProcW(gauge, message, wParam, lParam);
  }
}

}  // namespace

void RegisterProgressClasses() {
  WNDCLASSEXW form{};
  form.cbSize = sizeof(form);
  form.lpfnWndProc = TProgressForm::Proc;
  form.hInstance = GetModuleHandleW(nullptr);
  form.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  form.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  form.lpszClassName = kProgressClass;
  RegisterClassExW(&form);

  WNDCLASSEXW gauge{};
  gauge.cbSize = sizeof(gauge);
  gauge.lpfnWndProc = GaugeProc;
  gauge.hInstance = GetModuleHandleW(nullptr);
  gauge.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  gauge.lpszClassName = kGaugeClass;
  RegisterClassExW(&gauge);
}

TProgressForm::TProgressForm(HWND mainWindow) : mainWindow_(mainWindow) {
  const SIZE outer = OuterSize(Px(261), Px(113), kStyle, kExStyle);
  // Centred over the main window while it is on screen, else on the screen.
  RECT over = WorkArea(mainWindow);
  if (mainWindow && IsWindowVisible(mainWindow) && !IsIconic(mainWindow)) {
    GetWindowRect(mainWindow, &over);
  }
  const POINT at = CentredOn(over, outer);
  // `this` travels as the creation parameter, which Proc stores in the window during WM_NCCREATE.
  window_ = CreateWindowExW(kExStyle, kProgressClass, L"", kStyle, at.x, at.y, outer.cx, outer.cy,
                            mainWindow, nullptr, GetModuleHandleW(nullptr), this);
  SetText(window_, text::kProgressTitle);

  ProgressLabel = AddControl(window_, L"STATIC", text::kProgressInitial, SS_CENTER | SS_NOPREFIX,
                             {0, 0, 261, 41}, 1);
  ProgressGauge = AddControl(window_, kGaugeClass, "", 0, {21, 48, 220, 25}, 2);
  BitBtn1 = AddControl(window_, L"BUTTON", "Cancel", BS_PUSHBUTTON | WS_TABSTOP, {75, 80, 111, 25},
                       IDCANCEL);
  SetButtonGlyph(BitBtn1, Glyph::Cancel);

  ShowWindow(window_, SW_SHOWNORMAL);
  // Paints now, since the step may not pump messages for a while.
  UpdateWindow(window_);
  SetForegroundWindow(window_);
  SetFocus(BitBtn1);
}

TProgressForm::~TProgressForm() {
  // The main window takes the focus back rather than another program.
  const bool active = GetForegroundWindow() == window_;
  // The foreground test has to come before this call; afterwards the window no longer exists to
  // compare with.
  DestroyWindow(window_);
  if (active && mainWindow_ && IsWindow(mainWindow_)) SetForegroundWindow(mainWindow_);
}

void TProgressForm::SetLabel(const std::string& text) {
  SetText(ProgressLabel, text);
  UpdateWindow(ProgressLabel);
}

void TProgressForm::SetGaugeVisible(bool visible) {
  ShowWindow(ProgressGauge, visible ? SW_SHOWNA : SW_HIDE);
}

void TProgressForm::SetGaugeValue(int value) {
  // Clamping keeps the filled part inside the bar: 130 is stored as 100 and -5 as 0.
  SetWindowLongPtrW(ProgressGauge, GWLP_USERDATA, std::clamp(value, 0, 100));
  InvalidateRect(ProgressGauge, nullptr, FALSE);
  UpdateWindow(ProgressGauge);
}

void TProgressForm::SetCancelVisible(bool visible) {
  ShowWindow(BitBtn1, visible ? SW_SHOWNA : SW_HIDE);
}

void TProgressForm::BitBtn1Click() {
  // Nothing here resets the flag, so it stays set for the rest of the form's life.
  cancelled_ = true;
}

bool TProgressForm::PreTranslate(const MSG& message) {
  if (message.hwnd != window_ && !IsChild(window_, message.hwnd)) return false;
  if (message.message == WM_KEYDOWN && message.wParam == VK_ESCAPE) {
    // Esc is the Cancel button's key, and only while the button is there to press.
    if (IsWindowVisible(BitBtn1) && IsWindowEnabled(BitBtn1)) BitBtn1Click();
    // Esc is taken even while Cancel is hidden; otherwise IsDialogMessageW would turn it into an
    // IDCANCEL command.
    return true;
  }
  return IsDialogMessageW(window_, const_cast<MSG*>(&message)) != FALSE;
}

LRESULT CALLBACK TProgressForm::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  // Null for messages that arrive before WM_NCCREATE, which is why WM_COMMAND tests it.
  auto* form = reinterpret_cast<TProgressForm*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_COMMAND:
      if (form && LOWORD(wParam) == IDCANCEL && HIWORD(wParam) == BN_CLICKED &&
          IsWindowVisible(form->BitBtn1)) {
        form->BitBtn1Click();
      }
      return 0;
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_CLOSE:
      // No close box, and Alt+F4 does not close it either: the step owns the window.
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace corvane::win32gui

/*
 * Connects the main window's Windows messages with the logic behind it. Proc finds the object that
 * belongs to a window handle and passes the message to Handle; button clicks go on through
 * OnCommand and Guarded to logic_, which answers through the view's setters. The placement methods
 * all read through Outer and write through MoveTo, so a minimised window is dealt with in those
 * two places. The window classes must be registered before the constructor runs, and the
 * constructor makes the window, controls, host and logic in that order.
 */
#include "main_form.h"

#include <algorithm>
#include <cstdint>

#include "base/texts.h"
#include "glyphs.h"
#include "message_boxes.h"
#include "platform/clock.h"
#include "platform/priority.h"
#include "ui.h"

namespace corvane::win32gui {
namespace {

constexpr wchar_t kMainClass[] = L"TMainForm";
// A fixed single border, the system menu and the minimise button only.
// Not WS_CLIPCHILDREN: group boxes leave their inside for the window to paint.
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
// Lets Tab and the dialog key handling step into the window's children.
constexpr DWORD kExStyle = WS_EX_CONTROLPARENT;
// Sent to itself once the window is first on screen: the show event.
constexpr UINT kShownMessage = WM_APP + 1;

// Starting at 100 keeps clear of IDOK (1) and IDCANCEL (2), which the dialog key handling may
// send. Controls whose clicks need no answer share kOther.
enum ControlId : int {
  kAutoSearch = 100,
  kManualPort,
  kReadSettings,
  kLoadFirmware,
  kWriteSettings,
  kOther,
};

// A group box's children are placed relative to it, as the layout gives them.
Box Inside(const Box& group, Box child) {
  // For example, {40, 16, 313, 57} inside a group at (8, 72) becomes {48, 88, 313, 57}.
  return {group.left + child.left, group.top + child.top, child.width, child.height};
}

}  // namespace

// Must run before a TMainForm is made: CreateWindowExW looks up both this class and the logo's
// class by name.
void RegisterMainFormClasses() {
  WNDCLASSEXW form{};
  form.cbSize = sizeof(form);
  form.lpfnWndProc = TMainForm::Proc;
  form.hInstance = GetModuleHandleW(nullptr);
  form.hIcon = LoadIconW(form.hInstance, MAKEINTRESOURCEW(1));
  form.hIconSm = form.hIcon;
  form.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  form.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  form.lpszClassName = kMainClass;
  RegisterClassExW(&form);
  RegisterLogoClass();
}

// While CreateWindowExW runs, messages already reach Handle although host_ and logic_ are still
// null. The window is created hidden, so the show event that needs logic_ cannot come before Show.
TMainForm::TMainForm(const std::filesystem::path& executable, MainWindowSources sources) {
  // The contents need 801 x 240: the right-hand groups end at 408 + 393 and the logo at 200 + 40.
  // The rest is margin.
  const SIZE outer = OuterSize(Px(810), Px(249), kStyle, kExStyle);
  const POINT at = CentredOn(WorkArea(nullptr), outer);
  // `this` travels as the creation parameter, and Proc picks it up in WM_NCCREATE.
  window_ = CreateWindowExW(kExStyle, kMainClass, L"", kStyle, at.x, at.y, outer.cx, outer.cy,
                            nullptr, nullptr, GetModuleHandleW(nullptr), this);
  BuildControls();
  host_ = std::make_unique<Win32Host>(window_);
  // Comes last because the logic is given the window and the host, and its calls back need the
  // controls and host_ in place.
  logic_ = std::make_unique<MainWindowLogic>(
      *this, MainWindowServices{executable, *host_, SystemClock(), SystemPriority(),
                                std::move(sources.createPorts), std::move(sources.createDevices),
                                std::move(sources.now), std::move(sources.steps)});
}

TMainForm::~TMainForm() {
  // The logic (with the link object) goes before the host it reports to.
  logic_.reset();
  // After a normal close the window is already destroyed while window_ still holds the old handle,
  // hence the check.
  if (IsWindow(window_)) DestroyWindow(window_);
}

// All controls, also those drawn inside a group box, are direct children of window_, so their
// WM_COMMAND and colour messages arrive in Handle.
void TMainForm::BuildControls() {
  // Made in the tab order: bRS232, cbAuto, then the steps; the group boxes come last so that
  // they lie under their contents.
  const Box group1{8, 72, 393, 121}, group2{408, 8, 393, 89}, group4{408, 112, 393, 81};
  bRS232 = AddControl(window_, L"BUTTON", text::kChoosePortManually, BS_PUSHBUTTON | WS_TABSTOP,
                      {8, 32, 393, 25}, kManualPort, true);
  cbAuto = AddControl(window_, L"BUTTON", text::kAutoSearch, BS_AUTOCHECKBOX | WS_TABSTOP,
                      {8, 8, 265, 17}, kAutoSearch, true);
  // SS_NOPREFIX shows an ampersand in the text as it is instead of underlining the next letter.
  const DWORD label = SS_CENTER | SS_NOPREFIX;
  Label2 = AddControl(window_, L"STATIC", text::kStep1Hint, label,
                      Inside(group1, {40, 16, 313, 57}), kOther);
  bGetParams = AddControl(window_, L"BUTTON", text::kReadSettings, BS_PUSHBUTTON | WS_TABSTOP,
                          Inside(group1, {8, 80, 377, 25}), kReadSettings, true);
  Label3 = AddControl(window_, L"STATIC", text::kStep2Hint, label,
                      Inside(group2, {40, 16, 313, 25}), kOther);
  bLoadProg = AddControl(window_, L"BUTTON", text::kLoadFirmware, BS_PUSHBUTTON | WS_TABSTOP,
                         Inside(group2, {8, 48, 377, 25}), kLoadFirmware, true);
  Label1 = AddControl(window_, L"STATIC", text::kStep3Hint, label,
                      Inside(group4, {40, 16, 313, 25}), kOther);
  bSetParams = AddControl(window_, L"BUTTON", text::kWriteSettings, BS_PUSHBUTTON | WS_TABSTOP,
                          Inside(group4, {8, 40, 377, 25}), kWriteSettings, true);
  GroupBox1 = AddControl(window_, L"BUTTON", text::kStep1, BS_GROUPBOX, group1, kOther, true);
  GroupBox2 = AddControl(window_, L"BUTTON", text::kStep2, BS_GROUPBOX, group2, kOther, true);
  GroupBox4 = AddControl(window_, L"BUTTON", text::kStep3, BS_GROUPBOX, group4, kOther, true);
  // The same 240 x 40 that PaintLogo designs in, so the logo keeps its proportions.
  Image1 = AddControl(window_, kLogoClass, "", 0, {560, 200, 240, 40}, kOther);
}

// UpdateWindow paints at once; the logic's FormShow follows later through kShownMessage.
void TMainForm::Show() {
  ShowWindow(window_, SW_SHOWNORMAL);
  UpdateWindow(window_);
}

// An exception ends the handler, not the program: its text goes into an error box and the window
// carries on. One not derived from std::exception has no text to show, so the box says "?".
void TMainForm::Guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    ShowApplicationError(e.what());
  } catch (...) {
    ShowApplicationError("?");
  }
}

void TMainForm::OnCommand(int id, int code) {
  if (code != BN_CLICKED) return;
  switch (id) {
    case kAutoSearch: {
      // The automatic check box has already flipped when the click is reported, so this reads the
      // new state.
      const bool checked = SendMessageW(cbAuto, BM_GETCHECK, 0, 0) == BST_CHECKED;
      Guarded([&] { logic_->cbAutoClick(checked); });
      break;
    }
    case kManualPort:
      Guarded([&] { logic_->bRS232Click(); });
      break;
    case kReadSettings:
      Guarded([&] { logic_->bGetParamsClick(); });
      break;
    case kLoadFirmware:
      Guarded([&] { logic_->bLoadProgClick(); });
      break;
    case kWriteSettings:
      Guarded([&] { logic_->bSetParamsClick(); });
      break;
    default:
      break;
  }
}

// Some messages come before WM_NCCREATE, when no object is attached yet; they get the default
// handling.
LRESULT CALLBACK TMainForm::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    auto* form = static_cast<TMainForm*>(create->lpCreateParams);
    // Needed this early because Handle uses window_ before CreateWindowExW has returned it.
    form->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
  }
  auto* form = reinterpret_cast<TMainForm*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!form) return DefWindowProcW(window, message, wParam, lParam);
  return form->Handle(message, wParam, lParam);
}

// A case that returns has dealt with the message completely; one that breaks lets DefWindowProcW
// do its part as well.
LRESULT TMainForm::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SHOWWINDOW:
      if (wParam && !shown_) {
        shown_ = true;
        // Posted, not sent, so FormShow runs from a message loop and not in the middle of
        // ShowWindow. shown_ keeps it to the first showing.
        PostMessageW(window_, kShownMessage, 0, 0);
      }
      break;
    case kShownMessage:
      Guarded([this] { logic_->FormShow(); });
      // Chosen after FormShow, which may have enabled or disabled controls; the search passes over
      // disabled ones.
      if (!focus_) focus_ = GetNextDlgTabItem(window_, nullptr, FALSE);
      if (focus_) SetFocus(focus_);
      return 0;
    case WM_ACTIVATE:
      // The control that had the focus gets it back when the window is activated again.
      if (LOWORD(wParam) == WA_INACTIVE) {
        HWND focused = GetFocus();
        // Only a control of this window is remembered, so focus_ never points into another window.
        if (focused && IsChild(window_, focused)) focus_ = focused;
      } else if (focus_ && IsWindowEnabled(focus_)) {
        // Returning here skips the default handling, which would move the focus to the window
        // itself. A control disabled in the meantime is left to that default.
        SetFocus(focus_);
        return 0;
      }
      break;
    case WM_COMMAND:
      OnCommand(LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      // The labels draw no background of their own, so the returned brush shows through. It is a
      // system brush and must not be deleted.
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_CLOSE:
      // A step must never be cut short; the window closes once it has ended.
      if (!logic_->CanClose()) return 0;
      // Runs while the window still exists, so its place and state can still be read. If it
      // throws, the error is shown and the window closes all the same.
      Guarded([this] { logic_->FormClose(); });
      DestroyWindow(window_);
      return 0;
    case WM_DESTROY:
      // Makes GetMessageW return 0, which ends the message loop.
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window_, message, wParam, lParam);
}

void TMainForm::SetTitle(const std::string& title) {
  SetText(window_, title);
}

void TMainForm::SetAutoSearchChecked(bool checked) {
  SendMessageW(cbAuto, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void TMainForm::SetManualPortEnabled(bool enabled) {
  EnableWindow(bRS232, enabled);
}

void TMainForm::SetStepsEnabled(bool enabled) {
  for (HWND button : {bGetParams, bLoadProg, bSetParams}) EnableWindow(button, enabled);
}

void TMainForm::SetFirmwareDialogFolder(const std::filesystem::path& folder) {
  // Needs host_, so it may only be called once the constructor has made it.
  host_->SetFirmwareFolder(folder);
}

void TMainForm::ShowApplicationError(const std::string& text) {
  // Falls back to the window itself as owner while there is no host yet.
  win32gui::ShowError(host_ ? host_->DialogParent() : window_, text);
}

WindowShowState TMainForm::State() const {
  if (IsIconic(window_)) return WindowShowState::Minimized;
  if (IsZoomed(window_)) return WindowShowState::Maximized;
  return WindowShowState::Normal;
}

void TMainForm::SetState(WindowShowState state) {
  switch (state) {
    case WindowShowState::Minimized:
      ShowWindow(window_, SW_MINIMIZE);
      break;
    case WindowShowState::Maximized:
      ShowWindow(window_, SW_MAXIMIZE);
      break;
    case WindowShowState::Normal:
      // A normal window is left alone, since SW_RESTORE would also show and activate one that is
      // still hidden.
      if (IsIconic(window_) || IsZoomed(window_)) ShowWindow(window_, SW_RESTORE);
      break;
  }
}

// The window's normal place, also while it is minimised (then the system keeps it aside).
RECT TMainForm::Outer() const {
  RECT outer{};
  if (IsIconic(window_)) {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    GetWindowPlacement(window_, &placement);
    // GetWindowRect would give the place of the minimised window, not the one it returns to.
    return placement.rcNormalPosition;
  }
  GetWindowRect(window_, &outer);
  return outer;
}

// Edges and sizes as they are given; a stored edge near the end of the number range must not
// wrap round when the far edge is worked out.
void TMainForm::MoveTo(int32_t left, int32_t top, int32_t width, int32_t height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (IsIconic(window_)) {
    auto farEdge = [](int32_t edge, int32_t size) {
      // Adds in 64 bits and caps the sum: a left edge of 2147483000 with a width of 1000 gives
      // 2147483647 instead of a negative number.
      return static_cast<LONG>(std::min<int64_t>(int64_t{edge} + size, INT32_MAX));
    };
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    // Read first so that the show state and the other stored places are written back unchanged.
    GetWindowPlacement(window_, &placement);
    placement.rcNormalPosition = {left, top, farEdge(left, width), farEdge(top, height)};
    SetWindowPlacement(window_, &placement);
    return;
  }
  SetWindowPos(window_, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

int32_t TMainForm::Left() const {
  return Outer().left;
}
// Each of these setters reads the other three values and passes them on, so SetLeft moves the
// window and keeps its size.
void TMainForm::SetLeft(int32_t left) {
  MoveTo(left, Top(), Width(), Height());
}
int32_t TMainForm::Top() const {
  return Outer().top;
}
void TMainForm::SetTop(int32_t top) {
  MoveTo(Left(), top, Width(), Height());
}
int32_t TMainForm::Width() const {
  const RECT outer = Outer();
  return outer.right - outer.left;
}
int32_t TMainForm::Height() const {
  const RECT outer = Outer();
  return outer.bottom - outer.top;
}
void TMainForm::SetWidth(int32_t width) {
  MoveTo(Left(), Top(), width, Height());
}
void TMainForm::SetHeight(int32_t height) {
  MoveTo(Left(), Top(), Width(), height);
}

std::vector<ScreenRect> TMainForm::Screens() const {
  std::vector<ScreenRect> screens;
  for (const RECT& area : WorkAreas()) {
    // Turns edges into sizes: a work area from 1920 to 3840 becomes left 1920, width 1920.
    screens.push_back({area.left, area.top, area.right - area.left, area.bottom - area.top});
  }
  return screens;
}

}  // namespace corvane::win32gui

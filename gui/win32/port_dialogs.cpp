/*
 * Runs the three modal dialogs for choosing a port, a baud rate and a password. Each Run function
 * fills a DialogPlan with lambdas that make the controls and read them back, and RunDialog opens
 * it with DialogProc as the shared window code. DialogProc calls `build` once when the dialog
 * opens and `accept` when OK is pressed. The lambdas write into locals of the Run function by
 * reference, which works because RunDialog returns only after the dialog has closed. An empty
 * optional means the person did not confirm.
 */
#include "port_dialogs.h"

#include <commctrl.h>

#include <functional>

#include "app/dialog_rules.h"
#include "base/texts.h"
#include "glyphs.h"
#include "platform/win32/win32_text.h"
#include "ui.h"

namespace corvane::win32gui {
namespace {

// A fixed dialog border with only the system menu, centred on the screen.
constexpr DWORD kDialogStyle = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;
constexpr DWORD kDialogExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;

// One modal dialog: `build` makes its controls when it opens, `accept` reads them back when
// OK is pressed (false keeps the dialog open).
struct DialogPlan {
  // Only a view: the text must outlive the dialog.
  std::string_view title;
  SIZE client;                             // design pixels
  std::function<HWND(HWND dialog)> build;  // gives the control that takes the focus
  // Runs before EndDialog, while the controls can still be read.
  std::function<bool(HWND dialog)> accept;
  std::function<bool(HWND dialog, WPARAM, LPARAM)> command;  // other commands
};

// The plan arrives as the parameter of WM_INITDIALOG and is kept in the dialog's user slot for
// later messages. Before that `plan` is null, which the last test under WM_COMMAND allows for.
INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* plan = reinterpret_cast<DialogPlan*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      plan = reinterpret_cast<DialogPlan*>(lParam);
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      SetText(dialog, plan->title);
      SendMessageW(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(ProgramFont()), 0);
      const SIZE outer =
          OuterSize(Px(plan->client.cx), Px(plan->client.cy), kDialogStyle, kDialogExStyle);
      const POINT at = CentredOn(WorkArea(nullptr), outer);
      // Replaces the template's provisional size with the real one before the controls are made.
      SetWindowPos(dialog, nullptr, at.x, at.y, outer.cx, outer.cy, SWP_NOZORDER);
      HWND focus = plan->build(dialog);
      if (focus) {
        SetFocus(focus);
        // TRUE would let the system put the focus on the first control and undo the choice made
        // here.
        return FALSE;  // the focus is set
      }
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        if (!plan->accept || plan->accept(dialog)) EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        // Esc and the close box arrive as IDCANCEL too. `accept` is not called, so nothing is read
        // from the controls.
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      return plan && plan->command ? plan->command(dialog, wParam, lParam) : FALSE;
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      SetBkMode(dc, TRANSPARENT);
      // For the colour messages a dialog procedure returns the brush itself, not TRUE or FALSE.
      return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
    }
    default:
      return FALSE;
  }
}

// Blocks until the dialog ends. A dialog that could not be opened gives a result other than IDOK,
// so it counts as cancelled.
bool RunDialog(HWND owner, DialogPlan& plan) {
  // An empty template: the controls are made in pixels when the dialog opens.
  struct alignas(DWORD) Template {
    DLGTEMPLATE header;
    // These three words must follow the header directly. Zero in each means no menu, the standard
    // dialog class and an empty title; DialogProc sets the title later.
    WORD menu, windowClass, title;
  } blank{};
  blank.header.style = kDialogStyle;
  blank.header.dwExtendedStyle = kDialogExStyle;
  blank.header.cx = 100;
  blank.header.cy = 50;
  return DialogBoxIndirectParamW(GetModuleHandleW(nullptr), &blank.header, owner, DialogProc,
                                 reinterpret_cast<LPARAM>(&plan)) == IDOK;
}

// The id IDOK together with the default style makes Enter press this button. WS_GROUP starts a new
// group here, so the arrow keys move among the buttons that follow.
HWND OkButton(HWND dialog, Box box) {
  HWND button =
      AddControl(dialog, L"BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, box, IDOK);
  SetButtonGlyph(button, Glyph::Ok);
  return button;
}

HWND CancelButton(HWND dialog, Box box) {
  HWND button = AddControl(dialog, L"BUTTON", "Cancel", BS_PUSHBUTTON | WS_TABSTOP, box, IDCANCEL);
  SetButtonGlyph(button, Glyph::Cancel);
  return button;
}

// For labels, which never need to be found again. The other ids start at 100, clear of IDOK and
// IDCANCEL.
constexpr int kNoId = -1;
constexpr int kPortBox = 100;
constexpr int kBaudEdit = 101;
constexpr int kBaudArrows = 102;
constexpr int kHelpButton = 103;
constexpr int kPasswordEdit = 104;

// Letters and digits only, as the password may hold; pasted text is refused with the rest.
LRESULT CALLBACK PasswordEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                  DWORD_PTR) {
  // Codes below 0x20 are control keys such as Backspace (0x08), which must get through for editing
  // to work. A refused character only beeps.
  if (message == WM_CHAR && wParam >= 0x20 && !IsPasswordCharacter(static_cast<char32_t>(wParam))) {
    MessageBeep(MB_OK);
    return 0;
  }
  if (message == WM_PASTE) return 0;
  return DefSubclassProc(edit, message, wParam, lParam);
}

}  // namespace

// Tells two outcomes apart: no value when cancelled, an empty string when OK was pressed with no
// port selected.
std::optional<std::string> RunPortDialog(HWND owner, const std::vector<PortEntry>& entries,
                                         int preselected) {
  std::string chosen;
  DialogPlan plan;
  plan.title = text::kPortDialogTitle;
  plan.client = {264, 110};
  plan.build = [&](HWND dialog) {
    AddControl(dialog, L"STATIC", text::kPortDialogLabel, SS_LEFT | SS_NOPREFIX, {12, 12, 240, 16},
               kNoId);
    // The height of 200 includes the list that drops down; the closed box is only one line high.
    HWND box =
        AddControl(dialog, WC_COMBOBOXW, "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | WS_GROUP,
                   {12, 32, 240, 200}, kPortBox);
    for (const auto& entry : entries) {
      // The device path, where there is one, tells the ports apart; the entry's text stays
      // the bare "COMn".
      std::string shown = entry.text;
      if (!entry.detail.empty()) shown += "   " + entry.detail;
      // The box does not sort, so an item's position stays its index in `entries`, and `accept`
      // relies on that. Adding CBS_SORT would return the wrong port.
      SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(win32::Widen(shown).c_str()));
    }
    const bool valid = preselected >= 0 && preselected < static_cast<int>(entries.size());
    // -1 leaves the box without a selection when `preselected` does not fit the list.
    SendMessageW(box, CB_SETCURSEL, valid ? preselected : -1, 0);
    OkButton(dialog, {76, 72, 85, 25});
    CancelButton(dialog, {167, 72, 85, 25});
    return box;
  };
  plan.accept = [&](HWND dialog) {
    // With nothing selected this is CB_ERR, which is -1 and fails the range test below.
    const auto index = SendDlgItemMessageW(dialog, kPortBox, CB_GETCURSEL, 0, 0);
    chosen = index >= 0 && index < static_cast<LRESULT>(entries.size())
                 ? entries[static_cast<size_t>(index)].text
                 : std::string();
    return true;
  };
  if (!RunDialog(owner, plan)) return std::nullopt;
  return chosen;
}

// Gives no value when cancelled. The edit starts from `current` brought within the bounds, so
// pressing OK at once can return a different number from the one passed in.
std::optional<int32_t> RunBaudRateDialog(HWND owner, int32_t current) {
  int32_t chosen = current;
  DialogPlan plan;
  plan.title = text::kBaudDialogTitle;
  plan.client = {300, 90};
  plan.build = [&](HWND dialog) {
    AddControl(dialog, L"STATIC", text::kBaudDialogLabel, SS_LEFT | SS_NOPREFIX, {12, 16, 140, 16},
               kNoId);
    HWND edit =
        AddControl(dialog, L"EDIT", std::to_string(ClampDialogBaudRate(current)),
                   ES_RIGHT | ES_NUMBER | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_GROUP,
                   {156, 12, 116, 22}, kBaudEdit);
    HWND arrows = AddControl(dialog, UPDOWN_CLASSW, "",
                             UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS | UDS_SETBUDDYINT,
                             {272, 12, 16, 22}, kBaudArrows);
    // Ties the arrows to the edit: with UDS_SETBUDDYINT each step writes the new number into it.
    SendMessageW(arrows, UDM_SETBUDDY, reinterpret_cast<WPARAM>(edit), 0);
    // The 32-bit messages are needed because the older ones stop at 32767, too little for a rate
    // such as 115200. The range comes before the position, which is held within it.
    SendMessageW(arrows, UDM_SETRANGE32, kMinDialogBaudRate, kMaxDialogBaudRate);
    // The 0 means from the first moment on, so holding an arrow down keeps the same step and does
    // not speed up.
    UDACCEL step{0, static_cast<UINT>(kDialogBaudRateStep)};
    SendMessageW(arrows, UDM_SETACCEL, 1, reinterpret_cast<LPARAM>(&step));
    SendMessageW(arrows, UDM_SETPOS32, 0, ClampDialogBaudRate(current));
    OkButton(dialog, {22, 54, 85, 25});
    CancelButton(dialog, {113, 54, 85, 25});
    HWND help = AddControl(dialog, L"BUTTON", "Help", BS_PUSHBUTTON | WS_TABSTOP, {204, 54, 85, 25},
                           kHelpButton);
    SetButtonGlyph(help, Glyph::Help);
    // There is no help file to open; the button is kept so the dialog reads as it always has.
    EnableWindow(help, FALSE);
    return edit;
  };
  plan.accept = [&](HWND dialog) {
    // Any number typed is brought within the bounds.
    const std::string typed = GetText(GetDlgItem(dialog, kBaudEdit));
    // Stays 0 for an empty edit, and the clamp then brings it within the bounds.
    int64_t value = 0;
    for (char c : typed) {
      // Anything but a digit is skipped, so "9 600" reads as 9600.
      if (c < '0' || c > '9') continue;
      // The cap at 2^40 keeps a long run of digits from overflowing: even the cap times ten plus
      // nine fits easily into 64 bits.
      value = std::min<int64_t>(value * 10 + (c - '0'), int64_t{1} << 40);
    }
    chosen = ClampDialogBaudRate(value);
    return true;
  };
  if (!RunDialog(owner, plan)) return std::nullopt;
  return chosen;
}

// An empty password confirmed with OK comes back as an empty string, a cancelled dialog as no
// value.
std::optional<std::string> RunPasswordDialog(HWND owner, const std::string& prompt) {
  std::string typed;
  DialogPlan plan;
  plan.title = text::kPasswordDialogTitle;
  plan.client = {304, 134};
  plan.build = [&](HWND dialog) {
    AddControl(dialog, L"STATIC", prompt, SS_CENTER | SS_NOPREFIX, {12, 12, 280, 42}, kNoId);
    HWND edit = AddControl(dialog, L"EDIT", "",
                           ES_PASSWORD | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_GROUP,
                           {12, 62, 280, 22}, kPasswordEdit);
    // Limits what can be typed, so a longer password cannot be entered by keyboard.
    SendMessageW(edit, EM_LIMITTEXT, kPasswordMaxLength, 0);
    SendMessageW(edit, EM_SETPASSWORDCHAR, L'$', 0);
    // From here on the edit's messages pass through PasswordEditProc first, which hands on what it
    // does not refuse.
    SetWindowSubclass(edit, PasswordEditProc, 0, 0);
    OkButton(dialog, {116, 98, 85, 25});
    CancelButton(dialog, {207, 98, 85, 25});
    return edit;
  };
  plan.accept = [&](HWND dialog) {
    typed = GetText(GetDlgItem(dialog, kPasswordEdit));
    return true;
  };
  if (!RunDialog(owner, plan)) return std::nullopt;
  return typed;
}

}  // namespace corvane::win32gui

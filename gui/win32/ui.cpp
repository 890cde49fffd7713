/*
 * Gives the windows a shared base: lengths scaled from 96 dpi to the screen, one pair of fonts,
 * child controls, text and placement. The DPI and the fonts are worked out on first use and kept
 * for the life of the process, so later changes to the screen's scaling are not picked up.
 * AddControl relies on both: it scales its box with Px and hands the control a ProgramFont.
 */
#include "ui.h"

#include "platform/win32/win32_text.h"

namespace corvane::win32gui {
namespace {

constexpr int kDesignDpi = 96;
constexpr int kFontPoints = 8;
constexpr wchar_t kFontFamily[] = L"MS Sans Serif";

int CALLBACK NoteFamily(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  // Zero stops the enumeration, as one match is enough.
  return 0;
}

bool FontFamilyExists(const wchar_t* family) {
  LOGFONTW wanted{};
  wanted.lfCharSet = DEFAULT_CHARSET;
  lstrcpynW(wanted.lfFaceName, family, LF_FACESIZE);
  bool found = false;
  HDC screen = GetDC(nullptr);
  EnumFontFamiliesExW(screen, &wanted, NoteFamily, reinterpret_cast<LPARAM>(&found), 0);
  ReleaseDC(nullptr, screen);
  return found;
}

// Adds a screen's work area to the list: the primary screen's in front, the others behind.
BOOL CALLBACK NoteWorkArea(HMONITOR monitor, HDC, LPRECT, LPARAM list) {
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  // A monitor that gives no information is left out, and the enumeration goes on.
  if (!GetMonitorInfoW(monitor, &info)) return TRUE;
  auto& areas = *reinterpret_cast<std::vector<RECT>*>(list);
  const bool primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
  areas.insert(primary ? areas.begin() : areas.end(), info.rcWork);
  return TRUE;
}

HFONT MakeProgramFont(bool bold) {
  // A negative lfHeight asks for character height rather than cell height; at 120 dpi, 8 points
  // are 13.33 pixels, so -13.
  LOGFONTW font{};
  // 8 points: -11 pixels at 96 dpi.
  font.lfHeight = -MulDiv(kFontPoints, ScreenDpi(), 72);
  font.lfWeight = bold ? FW_BOLD : FW_NORMAL;
  font.lfCharSet = DEFAULT_CHARSET;
  font.lfQuality = DEFAULT_QUALITY;
  if (FontFamilyExists(kFontFamily)) {
    lstrcpynW(font.lfFaceName, kFontFamily, LF_FACESIZE);
  } else {
    // The system's own sans-serif, as the window's layout is kept at 8 points all the same.
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) {
      lstrcpynW(font.lfFaceName, metrics.lfMessageFont.lfFaceName, LF_FACESIZE);
    }
  }
  return CreateFontIndirectW(&font);
}

}  // namespace

int ScreenDpi() {
  static const int dpi = [] {
    HDC screen = GetDC(nullptr);
    const int value = screen ? GetDeviceCaps(screen, LOGPIXELSY) : kDesignDpi;
    if (screen) ReleaseDC(nullptr, screen);
    return value > 0 ? value : kDesignDpi;
  }();
  return dpi;
}

int Px(int designPixels) {
  // MulDiv rounds to the nearest pixel: 113 at 120 dpi is 141.25, so 141.
  return MulDiv(designPixels, ScreenDpi(), kDesignDpi);
}

// Both fonts are made on the first call and shared by all controls, so callers must not delete
// them.
HFONT ProgramFont(bool bold) {
  static const HFONT normal = MakeProgramFont(false);
  static const HFONT heavy = MakeProgramFont(true);
  return bold ? heavy : normal;
}

HWND AddControl(HWND parent, const wchar_t* windowClass, std::string_view text, DWORD style,
                Box box, int id, bool bold) {
  const std::wstring wide = win32::Widen(text);
  HWND control = CreateWindowExW(
      0, windowClass, wide.c_str(), WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | style, Px(box.left),
      Px(box.top), Px(box.width), Px(box.height), parent,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
  // A new control would otherwise draw with the system font; the final 0 asks for no immediate
  // redraw.
  if (control) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(ProgramFont(bold)), 0);
  return control;
}

void SetText(HWND window, std::string_view text) {
  SetWindowTextW(window, win32::Widen(text).c_str());
}

std::string GetText(HWND window) {
  // One extra character leaves room for the terminator; the resize then keeps just the characters
  // really copied.
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(
      static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return win32::Narrow(text);
}

SIZE OuterSize(int width, int height, DWORD style, DWORD exStyle) {
  RECT rect{0, 0, width, height};
  // The rectangle grows outwards, so left and top may turn negative and the size has to come from
  // the differences.
  AdjustWindowRectEx(&rect, style, FALSE, exStyle);
  return {rect.right - rect.left, rect.bottom - rect.top};
}

POINT CentredOn(const RECT& area, SIZE size) {
  // A 267-pixel window on an area from 0 to 1920 lands at 826.
  return {area.left + (area.right - area.left - size.cx) / 2,
          area.top + (area.bottom - area.top - size.cy) / 2};
}

RECT WorkArea(HWND window) {
  HMONITOR monitor = window ? MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST)
                            : MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (monitor && GetMonitorInfoW(monitor, &info)) return info.rcWork;
  RECT area{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  return area;
}

std::vector<RECT> WorkAreas() {
  std::vector<RECT> areas;
  EnumDisplayMonitors(nullptr, nullptr, NoteWorkArea, reinterpret_cast<LPARAM>(&areas));
  return areas;
}

}  // namespace corvane::win32gui

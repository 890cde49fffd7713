#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace corvane::win32gui {

// The windows are laid out in pixels at 96 dpi; on a screen with more dots per inch every
// position, size and the font grow in proportion, so the layout keeps its shape.
int ScreenDpi();
int Px(int designPixels);

// The program's font: "MS Sans Serif" 8 pt, or the system's message font family at 8 pt where
// that font is missing. Made once; the bold one for buttons, group boxes and the check box.
HFONT ProgramFont(bool bold = false);

struct Box {
  int left, top, width, height;
};

// A child control at a design-pixel box inside `parent`'s client area.
HWND AddControl(HWND parent, const wchar_t* windowClass, std::string_view text, DWORD style,
                Box box, int id, bool bold = false);

void SetText(HWND window, std::string_view text);
std::string GetText(HWND window);

// The outer size of a window whose client area is `width` x `height` device pixels.
SIZE OuterSize(int width, int height, DWORD style, DWORD exStyle);
// Where a window of `size` goes to be centred on `area`.
POINT CentredOn(const RECT& area, SIZE size);
// The work area of the screen that holds the most of `window` (the primary one for nullptr).
RECT WorkArea(HWND window);
// The work areas of all screens, the primary one first.
std::vector<RECT> WorkAreas();

}  // namespace corvane::win32gui

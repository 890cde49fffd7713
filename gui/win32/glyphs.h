#pragma once

#include <windows.h>

namespace corvane::win32gui {

// The small pictures on the dialogs' buttons, as the Qt program shows its style's icons:
// a green tick on OK, a red cross on Cancel, a blue question mark on Help.
enum class Glyph { Ok, Cancel, Help };
// Made once per kind, kept for the program's run.
HICON ButtonGlyph(Glyph glyph);
// Puts the glyph beside the button's text.
void SetButtonGlyph(HWND button, Glyph glyph);

// The logo: three feathers and the word "corvane", drawn into `area` of `dc` over the
// window's own background.
void PaintLogo(HDC dc, const RECT& area);

// Registers the window class of the logo control, "CorvaneLogo".
void RegisterLogoClass();
inline constexpr wchar_t kLogoClass[] = L"CorvaneLogo";

}  // namespace corvane::win32gui

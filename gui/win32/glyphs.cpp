/*
 * Draws the pictures for the dialogs' buttons and the logo in code, with no image files.
 * ButtonGlyph keeps one icon per kind and has MakeGlyph build it on first use; MakeGlyph hands a
 * list of strokes to StrokeIcon, which works out from DistanceToStroke how much of each pixel is
 * covered. The logo takes another path: LogoProc answers WM_PAINT with PaintLogo, which draws with
 * GDI into a large off-screen bitmap and shrinks it into the control. RegisterLogoClass must have
 * run before a logo control can be created.
 */
#include "glyphs.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "ui.h"

namespace corvane::win32gui {
namespace {

struct Point {
  double x, y;
};
struct Stroke {
  Point from, to;
};

// Projects the point onto the stroke's line and measures to the nearest place on it. For the
// stroke (4,4) to (12,12) and the point (12,4), t is 64 / 128 = 0.5, the nearest place is (8,8)
// and the distance about 5.66.
double DistanceToStroke(Point p, const Stroke& s) {
  const double dx = s.to.x - s.from.x, dy = s.to.y - s.from.y;
  const double length2 = dx * dx + dy * dy;
  // A stroke of no length would divide by zero; t = 0 makes it a single point.
  double t = length2 > 0 ? ((p.x - s.from.x) * dx + (p.y - s.from.y) * dy) / length2 : 0;
  // Past either end the distance is taken to the end itself, which gives the strokes round ends.
  t = std::clamp(t, 0.0, 1.0);
  const double ex = s.from.x + t * dx - p.x, ey = s.from.y + t * dy - p.y;
  return std::sqrt(ex * ex + ey * ey);
}

// Strokes on a 16 x 16 grid, drawn with soft edges into a 32-bit icon of `size` pixels.
HICON StrokeIcon(const std::vector<Stroke>& strokes, double width, COLORREF colour, int size) {
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof(header);
  header.bV5Width = size;
  // A negative height puts the top row first in memory, as the index y * size + x below expects.
  header.bV5Height = -size;
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  // The pixel memory belongs to the bitmap and goes with it, so `bits` is never freed by itself.
  HBITMAP colour32 = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header),
                                      DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (!colour32) return nullptr;
  auto* pixels = static_cast<uint32_t*>(bits);
  const double scale = size / 16.0;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // The centre of the pixel in grid units: at size 32 the scale is 2 and pixel 0 lies at 0.25.
      const Point p{(x + 0.5) / scale, (y + 0.5) / scale};
      double nearest = 1e9;
      // Only the nearest stroke counts, so crossing or joined strokes do not add up to a darker
      // spot.
      for (const auto& s : strokes) nearest = std::min(nearest, DistanceToStroke(p, s));
      // The edge fades over one pixel whatever the size. With width 2.2 and scale 1, a pixel is
      // full up to a distance of 0.6, half covered at 1.1 and empty from 1.6.
      const double cover = std::clamp((width / 2 - nearest) * scale + 0.5, 0.0, 1.0);
      const auto alpha = static_cast<uint32_t>(cover * 255 + 0.5);
      // Premultiplied colour.
      const uint32_t r = GetRValue(colour) * alpha / 255, g = GetGValue(colour) * alpha / 255,
                     b = GetBValue(colour) * alpha / 255;
      // The layout matches the masks in the header. A half covered pixel has alpha 128, so a green
      // of 140 is stored as 140 * 128 / 255 = 70.
      pixels[y * size + x] = (alpha << 24) | (r << 16) | (g << 8) | b;
    }
  }
  HBITMAP mask = CreateBitmap(size, size, 1, 1, nullptr);
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = colour32;
  info.hbmMask = mask;
  HICON icon = CreateIconIndirect(&info);
  // CreateIconIndirect copies both bitmaps, so they are deleted here whether or not the icon was
  // made.
  DeleteObject(colour32);
  DeleteObject(mask);
  return icon;
}

HICON MakeGlyph(Glyph glyph) {
  const int size = Px(16);
  switch (glyph) {
    case Glyph::Ok:
      // Both strokes of the tick share the point (6.5, 12), so the corner has no gap.
      return StrokeIcon({{{3, 8.5}, {6.5, 12}}, {{6.5, 12}, {13, 4.5}}}, 2.2, RGB(0, 140, 40),
                        size);
    case Glyph::Cancel:
      return StrokeIcon({{{4, 4}, {12, 12}}, {{12, 4}, {4, 12}}}, 2.2, RGB(200, 30, 30), size);
    case Glyph::Help:
      return StrokeIcon({{{5, 5}, {6, 3}},
                         {{6, 3}, {10, 3}},
                         {{10, 3}, {11, 5}},
                         {{11, 5}, {8, 8}},
                         {{8, 8}, {8, 10}},
                         {{8, 12.5}, {8, 13}}},
                        2.0, RGB(30, 80, 200), size);
  }
  return nullptr;
}

// Blends each channel by itself: t = 0 gives `a` and t = 1 gives `b`. The 0.5 rounds to the
// nearest value, and t must stay within 0 to 1 for the result to fit a BYTE.
COLORREF Mix(COLORREF a, COLORREF b, double t) {
  auto channel = [t](int x, int y) { return static_cast<BYTE>(x + (y - x) * t + 0.5); };
  return RGB(channel(GetRValue(a), GetRValue(b)), channel(GetGValue(a), GetGValue(b)),
             channel(GetBValue(a), GetBValue(b)));
}

// Fills `width` x `height` of `dc` from left to right with colours running from `from` to `to`.
void HorizontalGradient(HDC dc, int left, int top, int width, int height, COLORREF from,
                        COLORREF to) {
  for (int x = 0; x < width; ++x) {
    // The first column gets exactly `from` and the last exactly `to`; a single column would divide
    // by zero and takes `from`.
    HBRUSH brush = CreateSolidBrush(Mix(from, to, width > 1 ? double(x) / (width - 1) : 0));
    RECT strip{left + x, top, left + x + 1, top + height};
    FillRect(dc, &strip, brush);
    // One brush is made per column, so each must go at once or a wide gradient would use up GDI
    // handles.
    DeleteObject(brush);
  }
}

LRESULT CALLBACK LogoProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT area;
    GetClientRect(window, &area);
    PaintLogo(dc, area);
    EndPaint(window, &paint);
    return 0;
  }
  // Claims the background is erased: PaintLogo covers the whole client area, and erasing first
  // would flicker.
  if (message == WM_ERASEBKGND) return 1;
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

// The enum value is the index, so the array must grow with Glyph. A failed icon stays null and is
// tried again on the next call. The icons are shared between buttons, so callers must not destroy
// them.
HICON ButtonGlyph(Glyph glyph) {
  static HICON glyphs[3] = {};
  HICON& made = glyphs[static_cast<int>(glyph)];
  if (!made) made = MakeGlyph(glyph);
  return made;
}

void SetButtonGlyph(HWND button, Glyph glyph) {
  SendMessageW(button, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(ButtonGlyph(glyph)));
}

void PaintLogo(HDC dc, const RECT& area) {
  // Drawn four times larger in its own 240 x 40 space, then shrunk with smoothing: GDI draws
  // no soft edges of its own.
  constexpr int kDesignWidth = 240, kDesignHeight = 40, kFine = 4;
  const int fineWidth = kDesignWidth * kFine, fineHeight = kDesignHeight * kFine;
  HDC fine = CreateCompatibleDC(dc);
  // Made from `dc`, not from `fine`: a new memory DC holds a one-bit bitmap, and one compatible
  // with it would have no colours.
  HBITMAP bitmap = CreateCompatibleBitmap(dc, fineWidth, fineHeight);
  HGDIOBJ oldBitmap = SelectObject(fine, bitmap);
  const COLORREF background = GetSysColor(COLOR_BTNFACE);
  RECT all{0, 0, fineWidth, fineHeight};
  HBRUSH face = CreateSolidBrush(background);
  FillRect(fine, &all, face);
  DeleteObject(face);

  const COLORREF ink = RGB(0x1f, 0x2a, 0x44);
  const COLORREF sheen = RGB(0x3d, 0x6d, 0xb5);
  // Turns design units into whole pixels of the large bitmap: 1.5 becomes 6, and 1.6 becomes 6.4
  // and then 6.
  auto at = [](double v) { return static_cast<LONG>(std::lround(v * kFine)); };

  // Three feathers fanning up and to the right, longest first.
  struct Feather {
    Point root, tip;
    // How far the control point lies from the midline; the curve itself reaches half of that, 3.75
    // for a width of 7.5.
    double width;
  };
  const Feather feathers[] = {
      {{6, 34}, {44, 4}, 7.5}, {{8, 35}, {50, 14}, 6.5}, {{10, 36}, {52, 25}, 5.5}};
  for (const auto& f : feathers) {
    const Point mid{(f.root.x + f.tip.x) / 2, (f.root.y + f.tip.y) / 2};
    const Point along{f.tip.x - f.root.x, f.tip.y - f.root.y};
    const double length = std::hypot(along.x, along.y);
    // At right angles to the feather and `width` long. For the first one, along is (38, -30) and
    // side about (4.6, 5.9), which points down and right because y grows downwards. The other edge
    // uses 0.35 of it, so it is flatter.
    const Point side{-along.y / length * f.width, along.x / length * f.width};
    // Each quadratic curve of the outline as the cubic GDI draws.
    auto cubic = [&](Point from, Point control, Point to, POINT out[3]) {
      out[0] = {at(from.x + 2.0 / 3 * (control.x - from.x)),
                at(from.y + 2.0 / 3 * (control.y - from.y))};
      out[1] = {at(to.x + 2.0 / 3 * (control.x - to.x)), at(to.y + 2.0 / 3 * (control.y - to.y))};
      out[2] = {at(to.x), at(to.y)};
    };
    // Two curves of three points each; PolyBezierTo starts from the current position, hence the
    // MoveToEx before it.
    POINT curves[6];
    cubic(f.root, {mid.x + side.x, mid.y + side.y}, f.tip, curves);
    cubic(f.tip, {mid.x - side.x * 0.35, mid.y - side.y * 0.35}, f.root, curves + 3);
    BeginPath(fine);
    MoveToEx(fine, at(f.root.x), at(f.root.y), nullptr);
    PolyBezierTo(fine, curves, 6);
    CloseFigure(fine);
    EndPath(fine);
    SelectClipPath(fine, RGN_COPY);
    // The gradient fills a plain rectangle from root to tip; the clip path lets only the feather's
    // shape through.
    HorizontalGradient(fine, at(f.root.x), 0, at(f.tip.x - f.root.x), fineHeight, ink, sheen);
    // Without this the word and the rule would be clipped to the last feather.
    SelectClipRgn(fine, nullptr);
  }

  // The word, in the system's sans-serif, right of the wing.
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
  LOGFONTW wordFont{};
  // A negative height asks for the height of the characters, not of the line with its extra space:
  // 96 pixels here, 24 after shrinking.
  wordFont.lfHeight = -24 * kFine;
  wordFont.lfWeight = FW_BOLD;
  wordFont.lfCharSet = DEFAULT_CHARSET;
  wordFont.lfQuality = ANTIALIASED_QUALITY;
  lstrcpynW(wordFont.lfFaceName, metrics.lfMessageFont.lfFaceName, LF_FACESIZE);
  HFONT font = CreateFontIndirectW(&wordFont);
  HGDIOBJ oldFont = SelectObject(fine, font);
  SetBkMode(fine, TRANSPARENT);
  SetTextColor(fine, ink);
  SetTextCharacterExtra(fine, at(1.5));
  RECT word{at(60), at(2), at(236), at(32)};
  DrawTextW(fine, L"corvane", -1, &word, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  // A font still selected into a DC cannot be deleted, so the old one goes back first; the bitmap
  // is treated the same way below.
  SelectObject(fine, oldFont);
  DeleteObject(font);

  // A thin rule under the word, fading out to the right.
  HorizontalGradient(fine, at(60), at(34), at(176), at(1.6), sheen, background);

  // Stretched to the control, as the picture is.
  SetStretchBltMode(dc, HALFTONE);
  // Windows asks for the brush origin to be set again after switching to HALFTONE.
  SetBrushOrgEx(dc, 0, 0, nullptr);
  // At 240 x 40 pixels each target pixel averages a block of 4 x 4; an area of other proportions
  // distorts the picture.
  StretchBlt(dc, area.left, area.top, area.right - area.left, area.bottom - area.top, fine, 0, 0,
             fineWidth, fineHeight, SRCCOPY);
  SelectObject(fine, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(fine);
}

void RegisterLogoClass() {
  WNDCLASSEXW logo{};
  logo.cbSize = sizeof(logo);
  logo.lpfnWndProc = LogoProc;
  logo.hInstance = GetModuleHandleW(nullptr);
  logo.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  logo.lpszClassName = kLogoClass;
  RegisterClassExW(&logo);
}

}  // namespace corvane::win32gui

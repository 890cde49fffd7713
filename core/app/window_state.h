#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

class IniFile;

// The states a window's placement records, with the numbers the ini file stores.
enum class WindowShowState : int32_t { Normal = 0, Minimized = 1, Maximized = 2 };

// A rectangle in screen pixels: a screen's area for windows, or a window's outer frame.
struct ScreenRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const ScreenRect&) const = default;
};

// Where a window at `window` is shown. A window whose title bar can be seen and grabbed on one
// of `screens` (the first is the main screen) stays exactly where it is. One that cannot, such
// as a placement stored on a screen that has since gone, is centred on the main screen (at
// its top left corner when larger than it). Without any screen it stays where it is.
ScreenRect PlaceOnScreen(const ScreenRect& window, const std::vector<ScreenRect>& screens);

// A window whose placement the ini file keeps: its state, the outer left and top edges in
// screen pixels, and its outer size. The desktop program adapts its windows to this.
class PlacedWindow {
 public:
  virtual ~PlacedWindow() = default;
  virtual WindowShowState State() const = 0;
  virtual void SetState(WindowShowState state) = 0;
  virtual int32_t Left() const = 0;
  virtual void SetLeft(int32_t left) = 0;
  virtual int32_t Top() const = 0;
  virtual void SetTop(int32_t top) = 0;
  virtual int32_t Width() const = 0;
  virtual void SetWidth(int32_t width) = 0;
  virtual int32_t Height() const = 0;
  virtual void SetHeight(int32_t height) = 0;
  // Whether the border lets the person resize the window; only then is a size restored.
  virtual bool Sizeable() const = 0;
  // The areas of the screens the window can be shown on, the main screen first; none when
  // the front end cannot tell, and then a stored placement is taken as it is.
  virtual std::vector<ScreenRect> Screens() const { return {}; }
};

// Restores `window`'s placement from `section`: "State" first (a maximised window stops
// there), then "Left" and "Top" (negative edges become 0), then, for a sizeable border only,
// "Width" and "Height" (negative sizes become 100). Every read defaults to the current value.
// A placement that puts the window on none of its screens is moved onto the main one.
void ReadWindowState(const IniFile& ini, const std::string& section, PlacedWindow& window);

// Stores "State", "Left", "Top", "Width" and "Height", in this order, whatever the window's
// state and border.
void WriteWindowState(IniFile& ini, const std::string& section, const PlacedWindow& window);

}  // namespace corvane

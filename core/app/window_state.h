#pragma once

#include <cstdint>
#include <string>

namespace corvane {

class IniFile;

// The states a window's placement records, with the numbers the ini file stores.
enum class WindowShowState : int32_t { Normal = 0, Minimized = 1, Maximized = 2 };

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
};

// Restores `window`'s placement from `section`: "State" first (a maximised window stops
// there), then "Left" and "Top" (negative edges become 0), then, for a sizeable border only,
// "Width" and "Height" (negative sizes become 100). Every read defaults to the current value.
void ReadWindowState(const IniFile& ini, const std::string& section, PlacedWindow& window);

// Stores "State", "Left", "Top", "Width" and "Height", in this order, whatever the window's
// state and border.
void WriteWindowState(IniFile& ini, const std::string& section, const PlacedWindow& window);

}  // namespace corvane

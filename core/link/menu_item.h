#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace corvane {

// An item of a host window's menu. Items are owned by the item they were created under;
// the link classes keep references only.
class MenuItem {
 public:
  virtual ~MenuItem() = default;
  // Creates an item owned by this one, appends it to this item's items and returns it.
  virtual MenuItem& AddItem(const std::string& caption) = 0;
  // "(None)" gives no shortcut.
  virtual void SetShortCut(const std::string& shortCutText) = 0;
  virtual void SetHelpContext(int32_t helpContext) = 0;
  virtual void SetOnClick(std::function<void()> onClick) = 0;
};

}  // namespace corvane

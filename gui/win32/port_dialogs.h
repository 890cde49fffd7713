#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/host.h"

namespace corvane::win32gui {

// The port-number dialog "Выбор номера порта": the ports found, the current one preselected.
// nullopt after Cancel; the selected entry's text ("COM3"), empty when none is selected.
std::optional<std::string> RunPortDialog(HWND owner, const std::vector<PortEntry>& entries,
                                         int preselected);
// The baud-rate dialog "Выбор скорости обмена СОМ-порта": 110..921600, the arrows step by 10.
std::optional<int32_t> RunBaudRateDialog(HWND owner, int32_t current);
// The password dialog "Контроль доступа": up to 10 letters or digits, shown as '$'.
std::optional<std::string> RunPasswordDialog(HWND owner, const std::string& prompt);

}  // namespace corvane::win32gui

/*
 * Supplies the main window with the system's port and device factories, the local clock and the
 * default steps; each factory gets its port table when called.
 */
#include "app/main_window_logic.h"
#include "platform/device_list.h"
#include "platform/serial_port.h"

namespace corvane {

MainWindowSources SystemMainWindowSources() {
  MainWindowSources sources;
  sources.createPorts = [](const PortTable& table) { return CreateSystemPortSystem(table); };
  sources.createDevices = [](const PortTable& table) { return CreateSystemDeviceList(table); };
  sources.now = CurrentLocalMoment;
  sources.steps = DefaultStepProcedures();
  return sources;
}

}  // namespace corvane

#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "link/link_services.h"
#include "link/tsl_base_interface.h"
#include "platform/serial_port.h"

namespace corvane {

// Puts a COM port under the frames: finds which of COM1..COM32 can be opened (and, one by
// one, a port above them that a device was found on: Windows numbers USB serial devices up
// to COM256), opens one
// with fixed line settings and reads that never block, sets and reads back the baud rate,
// drives DTR and RTS, discards pending bytes, and keeps the port number in the ini file.
class TSL_RS_Base : public TSLBaseInterface {
 public:
  static constexpr int kPortCount = 32;
  static constexpr uint32_t kQueueSize = 1048576;

  TSL_RS_Base(LinkServices services, MenuItem* menuHost, MenuItem* secondMenuHost);
  ~TSL_RS_Base() override;

  void LoadSettings(SettingsStore& ini) override;
  void SaveSettings(SettingsStore& ini) override;

  virtual void SelectPort();
  virtual void SelectBaudRate();
  virtual void ClosePort();
  virtual void PurgeInput();
  virtual void PurgeOutput();

  bool ScanPorts();
  int32_t FirstAvailablePort() const;
  void OpenPort(int32_t n);
  void SetActive(bool active);
  void SetBaudRate(int32_t rate);
  void SetByteSize(uint8_t value);
  void SetParity(uint8_t value);
  void SetStopBits(uint8_t value);
  void SetDTR();
  void SetRTS();
  void ClearRTS();
  // Whether port n was marked available at the last scan, or (above COM32) by ProbePortAbove
  // since; numbers outside 1..256 never are.
  bool IsAvailable(int32_t n) const;
  // Probes port n (33..256), which the scan's table does not cover, and marks it available
  // until the next scan when it can be opened; the reason it cannot is kept as NoteScanFailure
  // finds it. Returns IsAvailable(n).
  bool ProbePortAbove(int32_t n);
  // The ports devices were found on: the manual port dialog offers those above COM32 beside
  // the scan's table.
  void SetDevicePorts(std::vector<int32_t> ports) { devicePorts_ = std::move(ports); }
  // Why the last OpenPort could not open its port, as the system said; nullopt after an
  // OpenPort that opened it, one that found no port at all ("Нет свободного COM-порта!"), or
  // a scan.
  const std::optional<OpenFailure>& LastOpenFailure() const { return lastOpenFailure_; }
  // Makes why the last scan found port n unavailable, as the system said, the
  // LastOpenFailure (when the system said): for a search that skips such a port rather than
  // open another one.
  void NoteScanFailure(int32_t n);
  // The host, ports, clock and priority this link works with.
  const LinkServices& Services() const { return services_; }

  int32_t AvailableCount = 0;
  std::array<bool, kPortCount + 1> PortAvailable{};  // entries 1..32
  std::unique_ptr<SerialPort> Handle;                // empty while no port is open
  bool Opened = false;
  int32_t PortNumber = 0;
  int32_t BaudRate = 0;
  uint8_t ByteSize = 0;
  uint8_t Parity = 0;
  uint8_t StopBits = 0;

 protected:
  // Changes one line setting on the open port, leaving the others as the driver has them.
  template <typename Change>
  void ChangeLineSetting(Change change);

  LinkServices services_;

 private:
  std::optional<OpenFailure> lastOpenFailure_;
  std::set<int32_t> availableAbove_;  // ports above COM32 found openable since the last scan
  std::vector<int32_t> devicePorts_;
};

}  // namespace corvane

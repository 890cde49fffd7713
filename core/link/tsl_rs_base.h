#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "link/link_services.h"
#include "link/tsl_base_interface.h"
#include "platform/serial_port.h"

namespace corvane {

// Puts a COM port (COM1..COM32) under the frames: finds which ports can be opened, opens one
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
  // Whether port n was marked available at the last scan; numbers outside 1..32 never are.
  bool IsAvailable(int32_t n) const;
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
};

}  // namespace corvane

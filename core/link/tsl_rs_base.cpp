/*
 * Finds, opens and configures the serial port that the derived transport talks through. A scan
 * fills the availability table, OpenPort picks a number from it and takes the handle, and the line
 * settings are then applied to that handle. The setting fields outlive the handle: a value set
 * while the port is closed is kept and applied at the next opening. Loading settings and both
 * selection dialogs work through these same steps, so PortNumber and BaudRate follow what was
 * really obtained.
 */
#include "link/tsl_rs_base.h"

#include <string>
#include <utility>
#include <vector>

#include "base/host.h"
#include "base/settings_store.h"
#include "base/texts.h"
#include "link/access_lock.h"
#include "platform/port_table.h"

namespace corvane {

TSL_RS_Base::TSL_RS_Base(LinkServices services, MenuItem* menuHost, MenuItem* secondMenuHost)
    : TSLBaseInterface(menuHost, secondMenuHost), services_(services) {
  // Without a free port the fields below keep their declared defaults; TSL_RS assigns its own line
  // settings and section afterwards.
  if (!ScanPorts()) {
    services_.host.ShowError(std::string(text::kNoFreePort));
    return;
  }
  PortNumber = FirstAvailablePort();
  BaudRate = 115200;
  ByteSize = 8;
  Parity = 0;
  StopBits = 2;
  SettingsSection = "RS232Base";
}

TSL_RS_Base::~TSL_RS_Base() = default;

// Numbers up to kPortCount are answered from the scanned table, higher ones from the set that
// ProbePortAbove fills, and 0 or less is never available.
bool TSL_RS_Base::IsAvailable(int32_t n) const {
  if (n > kPortCount) return availableAbove_.count(n) > 0;
  return n >= 1 && PortAvailable[static_cast<size_t>(n)];
}

// The set is updated both ways, so a port that has gone since the last probe is dropped again.
// Numbers outside the probed range just get their present state back.
bool TSL_RS_Base::ProbePortAbove(int32_t n) {
  if (n <= kPortCount || n > PortTable::kHighestPort) return IsAvailable(n);
  if (services_.ports.Probe(n)) {
    availableAbove_.insert(n);
  } else {
    availableAbove_.erase(n);
  }
  return IsAvailable(n);
}

bool TSL_RS_Base::ScanPorts() {
  if (Handle) ClosePort();
  Opened = false;
  lastOpenFailure_.reset();
  // Ports above the table are forgotten too, so each must be probed again before it counts as
  // available.
  availableAbove_.clear();
  AvailableCount = 0;
  for (int n = 1; n <= kPortCount; ++n) {
    PortAvailable[static_cast<size_t>(n)] = services_.ports.Probe(n);
    if (PortAvailable[static_cast<size_t>(n)]) ++AvailableCount;
  }
  return AvailableCount > 0;
}

int32_t TSL_RS_Base::FirstAvailablePort() const {
  for (int n = 1; n <= kPortCount; ++n) {
    if (PortAvailable[static_cast<size_t>(n)]) return n;
  }
  return 0;
}

// An earlier failure is kept when the table reports none for this port.
void TSL_RS_Base::NoteScanFailure(int32_t n) {
  if (std::optional<OpenFailure> failure = services_.ports.LastFailure(n)) {
    lastOpenFailure_ = std::move(failure);
  }
}

// Falls back to the first free port: if 7 is asked for but only 3 and 5 are available, PortNumber
// becomes 3. A number of 0 or less changes nothing and leaves an open port open.
void TSL_RS_Base::OpenPort(int32_t n) {
  if (n <= 0) return;
  // A port above the table (stored in the ini file, chosen in the dialog) is probed alone
  // rather than taken for one that is not there.
  if (n > kPortCount && !IsAvailable(n)) ProbePortAbove(n);
  lastOpenFailure_.reset();
  PortNumber = IsAvailable(n) ? n : FirstAvailablePort();
  if (PortNumber == 0) {
    services_.host.ShowError(std::string(text::kNoFreePort));
    return;
  }
  // The old handle must go before the new one is opened, since a COM port cannot be opened twice,
  // and the number may be the same. The virtual call also lets TSL_RS forget the answers owed on
  // the old port.
  ClosePort();
  // The port opened is always the one PortNumber names, so the number shown, stored and
  // used later never disagrees with the device actually held.
  Handle = services_.ports.Open(PortNumber);
  if (!Handle) {
    Opened = false;
    lastOpenFailure_ = services_.ports.LastFailure(PortNumber);
    // An empty record still marks that the opening failed when the table gives no reason.
    if (!lastOpenFailure_) lastOpenFailure_ = OpenFailure{};
    return;
  }
  Handle->SetQueueSizes(kQueueSize, kQueueSize);
  // BaudRate may change here, as the setter takes over the rate the port reports.
  SetBaudRate(BaudRate);
  SetByteSize(ByteSize);
  SetParity(Parity);
  SetStopBits(StopBits);
  Handle->SetImmediateReadTimeouts();
  Handle->SetDTR();
  Handle->PurgeInput();
  Opened = true;
}

void TSL_RS_Base::ClosePort() {
  Handle.reset();
  Opened = false;
}

void TSL_RS_Base::SetActive(bool active) {
  if (active) {
    OpenPort(PortNumber);
  } else {
    ClosePort();
  }
}

// The rate is read back because a port may refuse it or settle on another. A failed read or a rate
// of 0 leaves the requested value in BaudRate.
void TSL_RS_Base::SetBaudRate(int32_t rate) {
  BaudRate = rate;
  if (!Handle) return;
  LineSettings settings;
  if (Handle->GetLineSettings(settings)) {
    settings.baudRate = static_cast<uint32_t>(rate);
    Handle->SetLineSettings(settings);
  }
  LineSettings readBack;
  if (Handle->GetLineSettings(readBack) && readBack.baudRate != 0) {
    BaudRate = static_cast<int32_t>(readBack.baudRate);
  }
}

// Reads the current settings, changes one field and writes all back, so the other fields survive.
// If they cannot be read nothing is written, rather than sending defaults.
template <typename Change>
void TSL_RS_Base::ChangeLineSetting(Change change) {
  if (!Handle) return;
  LineSettings settings;
  if (!Handle->GetLineSettings(settings)) return;
  change(settings);
  Handle->SetLineSettings(settings);
}

void TSL_RS_Base::SetByteSize(uint8_t value) {
  ByteSize = value;
  ChangeLineSetting([value](LineSettings& s) { s.byteSize = value; });
}

void TSL_RS_Base::SetParity(uint8_t value) {
  Parity = value;
  ChangeLineSetting([value](LineSettings& s) { s.parity = value; });
}

void TSL_RS_Base::SetStopBits(uint8_t value) {
  StopBits = value;
  ChangeLineSetting([value](LineSettings& s) { s.stopBits = value; });
}

void TSL_RS_Base::SetDTR() {
  if (Handle) Handle->SetDTR();
}
void TSL_RS_Base::SetRTS() {
  if (Handle) Handle->SetRTS();
}
void TSL_RS_Base::ClearRTS() {
  if (Handle) Handle->ClearRTS();
}
void TSL_RS_Base::PurgeInput() {
  if (Handle) Handle->PurgeInput();
}
void TSL_RS_Base::PurgeOutput() {
  if (Handle) Handle->PurgeOutput();
}

void TSL_RS_Base::LoadSettings(SettingsStore& ini) {
  TSLBaseInterface::LoadSettings(ini);
  // Loading also opens the port; the current number serves when none is stored.
  OpenPort(ini.ReadInteger(SettingsSection, "Port", PortNumber));
}

void TSL_RS_Base::SaveSettings(SettingsStore& ini) {
  TSLBaseInterface::SaveSettings(ini);
  ini.WriteInteger(SettingsSection, "Port", PortNumber);
}

void TSL_RS_Base::SelectPort() {
  Host& host = services_.host;
  if (!CheckAccess(host)) return;
  ClosePort();
  ScanPorts();
  // The table COM1..COM32, then every port above it that a device was found on.
  std::vector<int32_t> offered;
  for (int n = 1; n <= kPortCount; ++n) {
    if (PortAvailable[static_cast<size_t>(n)]) offered.push_back(n);
  }
  // The set sorts the numbers and removes duplicates, as the current port may also be among the
  // device ports.
  std::set<int32_t> above(devicePorts_.begin(), devicePorts_.end());
  if (PortNumber > kPortCount) above.insert(PortNumber);
  for (const int32_t n : above) {
    if (n > kPortCount && ProbePortAbove(n)) offered.push_back(n);
  }
  if (offered.empty()) {
    host.ShowError(std::string(text::kNoFreePort));
    return;
  }
  std::vector<PortEntry> entries;
  // Stays -1 when the current port is not among those offered.
  int preselected = -1;
  for (const int32_t n : offered) {
    if (n == PortNumber) preselected = static_cast<int>(entries.size());
    std::string description = services_.ports.Describe(n);
    std::string name = "COM" + std::to_string(n);
    // Drops the leading name and one separator: "COM3 Adapter" gives "Adapter". A description no
    // longer than the name gives an empty detail.
    std::string detail =
        description.size() > name.size() ? description.substr(name.size() + 1) : "";
    entries.push_back({name, detail});
  }
  const auto chosen = host.ChoosePort(entries, preselected);
  if (chosen && chosen->size() > 3) {
    // An entry reads "COMn"; OK with nothing selected keeps the current number.
    try {
      PortNumber = std::stoi(chosen->substr(3));
    } catch (const std::exception&) {
    }
  }
  SetActive(false);
  // Reached without a choice as well, so the port closed for the scan is opened again under its
  // current number.
  OpenPort(PortNumber);
}

void TSL_RS_Base::SelectBaudRate() {
  Host& host = services_.host;
  if (!CheckAccess(host)) return;
  const auto requested = host.ChooseBaudRate(BaudRate);
  if (!requested) return;
  const int32_t previous = BaudRate;
  SetBaudRate(*requested);
  // SetBaudRate has stored the rate read back, so a difference means the port did not accept the
  // request. If 250000 reads back as 115200, the previous rate is restored. With the port closed
  // nothing is read back and the choice stands.
  if (BaudRate != *requested) {
    SetBaudRate(previous);
    host.ShowError(std::string(text::kCannotSetBaudRate));
  }
}

}  // namespace corvane

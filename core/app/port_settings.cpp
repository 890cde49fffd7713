/*
 * Turns the ini file's port section into number-to-path pairs and adds them to a PortTable,
 * without clearing what the table already holds. Parsing takes plain bytes; only the loading step
 * touches the disk.
 */
#include "app/port_settings.h"

#include <system_error>

#include "app/ini_file.h"
#include "app/ini_text.h"
#include "platform/files.h"
#include "platform/port_table.h"

namespace corvane {

std::map<int, std::string> ReadPortSettings(std::span<const uint8_t> iniBytes) {
  const IniText ini(iniBytes);
  std::map<int, std::string> ports;
  for (const std::string& key : ini.Keys(kPortsSection)) {
    const auto number = PortTable::ParseName(key);
    if (!number || !PortTable::IsPortNumber(*number)) continue;
    std::string path = ini.Value(kPortsSection, key).value_or("");
    // An empty path is skipped, not stored, so "3=" after "COM3=/dev/x" leaves /dev/x mapped.
    if (!path.empty()) ports[*number] = std::move(path);
  }
  return ports;
}

void LoadPortTable(const std::filesystem::path& iniPath, PortTable& table) {
  std::error_code ec;
  if (!std::filesystem::exists(iniPath, ec)) return;
  for (auto& [number, path] : ReadPortSettings(ReadWholeFile(iniPath, kMaxIniFileSize))) {
    table.Map(number, std::move(path));
  }
}

}  // namespace corvane

#pragma once

// The ini file's "[Ports]" section, which both front ends read the same way: "COMn=PATH" maps
// port number n to a device path (a serial adapter that is not /dev/ttyACM or /dev/ttyUSB, a
// link to an emulator).
#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>

namespace corvane {

class PortTable;

inline constexpr char kPortsSection[] = "Ports";

// Port number to device path, from an ini file's bytes. A key that is no "COMn" or plain
// number within COM1..COM32, or whose path is empty, maps nothing; a number named twice
// ("COM3" and "3") gets the path of the later key.
std::map<int, std::string> ReadPortSettings(std::span<const uint8_t> iniBytes);

// The ini file's "[Ports]" mapping put into `table`. A missing file maps nothing; a file that
// cannot be read leaves as FileError.
void LoadPortTable(const std::filesystem::path& iniPath, PortTable& table);

}  // namespace corvane

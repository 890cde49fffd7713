#pragma once

// The values behind a refusal whose designed text does not name them (a file for another
// device, a damaged backup), kept apart from the text so that a front end can show them
// beside it in its own words without ever reading them back out of the message.
#include <cstdint>
#include <optional>

#include "boot/bootloader_commands.h"

namespace corvane {

// What is wrong with a file on its own, before any device is asked.
struct FileDamage {
  enum class Kind {
    TooShort,          // fileSize is below neededSize (a trailer, a version word and table)
    TooLarge,          // fileSize is above neededSize, the most a file of its kind can hold
    NoRegions,         // regionCount is 0 or below: a restore would write nothing
    TooManyRegions,    // regionCount is above the table's 14 entries
    DeviceNoRegions,   // as NoRegions, for the device's own table
    BadRegion,         // entry `region` (offset, size) lies outside blocks 1 to 127 or is
                       // shorter than its 4-byte tail
    DeviceRegionBad,   // as BadRegion, for the entry in the device's own table
    RegionBeyondFile,  // entry `region` needs the file to be neededSize bytes; it is fileSize
  };
  Kind kind = Kind::TooShort;
  uint64_t fileSize = 0;
  uint64_t neededSize = 0;
  int32_t regionCount = 0;
  int region = 0;
  uint16_t offset = 0;
  uint16_t size = 0;

  friend bool operator==(const FileDamage&, const FileDamage&) = default;
};

// Why a step refused to write, with the two sides it compared.
struct RefusalValues {
  enum class Kind {
    ImageForOtherDevice,  // file/device: the image's type and version, the device's
    BackupVersion,        // file.version/device.version: the version words
    BackupLayout,         // fileLayout/deviceLayout: the settings layout versions
    Damaged,              // damage
  };
  Kind kind = Kind::Damaged;
  DeviceIdentity file;
  DeviceIdentity device;
  uint16_t fileLayout = 0;
  uint16_t deviceLayout = 0;
  FileDamage damage;
};

}  // namespace corvane

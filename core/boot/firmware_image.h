#pragma once

// A ".rom" firmware image: the bytes to program from BaseAddress on, ending with a 7-byte
// trailer (type u8, version u16, base address u32, little-endian) that names the device the
// image is for. Only whole 16384-byte pages are programmed; a shorter tail is never sent.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "boot/bootloader_commands.h"
#include "boot/input_file.h"

namespace corvane {

inline constexpr size_t kRomTrailerSize = 7;
// The largest ".rom" file that can fit a device of this family: its whole 2 MiB of flash and
// the trailer behind it. Anything larger is no image for it and is not read.
inline constexpr uint64_t kMaxFirmwareFileSize = 2 * 1024 * 1024 + kRomTrailerSize;

struct RomTrailer {
  uint8_t ImageType = 0;
  uint16_t ImageVersion = 0;
  uint32_t BaseAddress = 0;
};

// The trailer of `bytes`, read from their end; nullopt when they are shorter than a trailer.
std::optional<RomTrailer> ReadRomTrailer(std::span<const uint8_t> bytes);

class FirmwareImage {
 public:
  // `bytes` must hold at least the trailer (see ReadRomTrailer).
  FirmwareImage(std::vector<uint8_t> bytes, const RomTrailer& trailer)
      : bytes_(std::move(bytes)), trailer_(trailer) {}

  const RomTrailer& Trailer() const { return trailer_; }
  size_t Size() const { return bytes_.size(); }
  // size div 16384: the pages that are erased and programmed.
  size_t PageCount() const { return bytes_.size() / FlashPageSize; }
  // Row r of page k: 2048 bytes at k * 16384 + r * 2048.
  std::span<const uint8_t, FlashRowSize> Row(size_t page, size_t row) const;
  // Physical addresses of page k and of row r of page k.
  uint32_t PageAddress(size_t page) const;
  uint32_t RowAddress(size_t page, size_t row) const;

 private:
  std::vector<uint8_t> bytes_;
  RomTrailer trailer_;
};

// The image a file holds. Throws FileError naming the file when it is too short to hold the
// trailer.
FirmwareImage ReadFirmwareImage(InputFile file);

// Reads the whole file. Throws FileError naming the file when it cannot be read or is too
// short to hold the trailer.
FirmwareImage LoadFirmwareImage(const std::filesystem::path& path);

}  // namespace corvane

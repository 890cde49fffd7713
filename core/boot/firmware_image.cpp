/*
 * Turns a file's bytes into an image and works out where its pages and rows lie, both in the
 * buffer and in the device. The trailer is read first, so a file too short for one never becomes
 * an image.
 */
#include "boot/firmware_image.h"

#include <string>

#include "base/errors.h"
#include "base/format.h"
#include "base/texts.h"
#include "platform/files.h"

namespace corvane {

std::optional<RomTrailer> ReadRomTrailer(std::span<const uint8_t> bytes) {
  if (bytes.size() < kRomTrailerSize) return std::nullopt;
  const uint8_t* t = bytes.data() + bytes.size() - kRomTrailerSize;
  RomTrailer trailer;
  trailer.ImageType = t[0];
  trailer.ImageVersion = static_cast<uint16_t>(t[1] | t[2] << 8);
  trailer.BaseAddress = static_cast<uint32_t>(t[3]) | static_cast<uint32_t>(t[4]) << 8 |
                        static_cast<uint32_t>(t[5]) << 16 | static_cast<uint32_t>(t[6]) << 24;
  return trailer;
}

std::span<const uint8_t, FlashRowSize> FirmwareImage::Row(size_t page, size_t row) const {
  // Nothing is range-checked: page must be below PageCount() and row below RowsPerPage. Page 1,
  // row 2 starts at 16384 + 4096 = 20480. The span views bytes_, so it must not outlive the image.
  const size_t offset = page * FlashPageSize + row * FlashRowSize;
  return std::span<const uint8_t, FlashRowSize>(bytes_.data() + offset, FlashRowSize);
}

uint32_t FirmwareImage::PageAddress(size_t page) const {
  return PhysicalAddress(trailer_.BaseAddress, uint64_t{page} * FlashPageSize);
}

uint32_t FirmwareImage::RowAddress(size_t page, size_t row) const {
  return PhysicalAddress(trailer_.BaseAddress,
                         uint64_t{page} * FlashPageSize + uint64_t{row} * FlashRowSize);
}

FirmwareImage ReadFirmwareImage(InputFile file) {
  const std::optional<RomTrailer> trailer = ReadRomTrailer(file.bytes);
  if (!trailer) {
    throw FileError(FormatText(text::kFirmwareTooShortFormat, PathToUtf8(file.path)));
  }
  // The trailer holds copied values, not pointers into the bytes, so moving them away leaves it
  // valid.
  return FirmwareImage(std::move(file.bytes), *trailer);
}

FirmwareImage LoadFirmwareImage(const std::filesystem::path& path) {
  return ReadFirmwareImage(InputFile{path, ReadWholeFile(path, kMaxFirmwareFileSize)});
}

}  // namespace corvane

// The firmware image: its trailer and the plan of pages and rows cut from any file. The
// trailer is the file's last seven bytes, only whole pages are programmed, every row lies
// inside the file, and the addresses follow from the trailer's base address.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "boot/firmware_image.h"
#include "fuzz_check.h"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Large files are cheap to make from a few bytes: the first two give a count of pages to
  // repeat the rest over, so inputs of many pages are tried too. The filling is done with
  // block copies: a byte-by-byte loop under the fuzzer's instrumentation was nine tenths of
  // every run.
  std::vector<uint8_t> bytes(data, data + size);
  if (size > 2 && data[0] == 0xFF) {
    const size_t period = size - 2;
    const size_t target = static_cast<size_t>(data[1] % 5) * FlashPageSize + period;
    bytes.resize(target);
    // Byte i is data[2 + i % period]: one period first, then doubling copies of whole periods.
    size_t filled = std::min(target, size + period);
    for (size_t i = size; i < filled; ++i) bytes[i] = data[2 + i % period];
    size_t block = period;
    while (filled < target) {
      const size_t count = std::min(block, target - filled);
      std::memcpy(bytes.data() + filled, bytes.data() + size, count);
      filled += count;
      block *= 2;
    }
  }

  const std::optional<RomTrailer> trailer = ReadRomTrailer(bytes);
  FUZZ_CHECK(trailer.has_value() == (bytes.size() >= kRomTrailerSize));
  if (!trailer) return 0;
  const uint8_t* end = bytes.data() + bytes.size();
  FUZZ_CHECK(trailer->ImageType == end[-7]);
  FUZZ_CHECK(trailer->ImageVersion == (end[-6] | end[-5] << 8));
  FUZZ_CHECK(trailer->BaseAddress == (uint32_t{end[-4]} | uint32_t{end[-3]} << 8 |
                                      uint32_t{end[-2]} << 16 | uint32_t{end[-1]} << 24));

  const size_t fileSize = bytes.size();
  const uint8_t* begin = bytes.data();
  const FirmwareImage image(std::move(bytes), *trailer);
  FUZZ_CHECK(image.PageCount() == fileSize / FlashPageSize);
  FUZZ_CHECK(image.PageCount() * FlashPageSize <= fileSize);
  for (size_t page = 0; page < image.PageCount(); ++page) {
    FUZZ_CHECK(image.PageAddress(page) ==
               static_cast<uint32_t>(trailer->BaseAddress + page * FlashPageSize + 0x80000000u));
    for (size_t row = 0; row < FlashPageSize / FlashRowSize; ++row) {
      const auto bytesOfRow = image.Row(page, row);
      const size_t offset = page * FlashPageSize + row * FlashRowSize;
      FUZZ_CHECK(bytesOfRow.data() == begin + offset);
      FUZZ_CHECK(offset + FlashRowSize <= fileSize);
      FUZZ_CHECK(image.RowAddress(page, row) ==
                 static_cast<uint32_t>(trailer->BaseAddress + offset + 0x80000000u));
    }
  }
  return 0;
}

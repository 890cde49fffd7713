// The ini file as any bytes on disk: reading never fails on its contents, and a value written
// is the value read back afterwards, with every other key of the file as it was.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/ini_file.h"
#include "fuzz_check.h"

using namespace corvane;

namespace {

std::filesystem::path Folder() {
  // A memory file system where there is one: the writes sync the file every time.
  std::filesystem::path base = std::filesystem::exists("/dev/shm")
                                   ? std::filesystem::path("/dev/shm")
                                   : std::filesystem::temp_directory_path();
  const auto folder = base / ("corvane-ini-fuzz-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  return folder;
}

const char* const kSections[] = {"MainWindow", "Common", "RS232", "Ports", ""};
const char* const kKeys[] = {"Left", "State", "Auto", "Port", "COM5", ""};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::filesystem::path path = Folder() / "corvane.ini";
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  IniFile ini(path);

  // Reads by names the input picks, so that every name meets every kind of file over time.
  const uint8_t pick = size > 0 ? data[size - 1] : 0;
  const char* section = kSections[pick % 5];
  const char* key = kKeys[(pick / 5) % 6];
  ini.ReadString(section, key, "");
  ini.ReadInteger(section, key, 0);
  ini.ReadBool(section, key, false);
  ini.ReadSectionKeys(section);

  // The input's own text as a number: a number taken is the one written out again.
  std::string text(reinterpret_cast<const char*>(data), std::min<size_t>(size, 24));
  int32_t number = 0;
  if (IniFile::ParseInteger(text, number)) {
    int32_t again = 0;
    FUZZ_CHECK(IniFile::ParseInteger(std::to_string(number), again) && again == number);
  }

  if (size == 0) return 0;
  const std::string written = kSections[data[0] % 4];
  const std::string writtenKey = kKeys[(data[0] >> 2) % 5];
  const std::string other = kKeys[((data[0] >> 2) + 1) % 5];
  const std::string otherBefore = ini.ReadString(written, other, "<missing>");
  const int32_t value = static_cast<int32_t>(size * 2654435761u);
  ini.WriteInteger(written, writtenKey, value);
  FUZZ_CHECK(ini.ReadInteger(written, writtenKey, value + 1) == value);
  FUZZ_CHECK(ini.ReadString(written, other, "<missing>") == otherBefore);
  return 0;
}

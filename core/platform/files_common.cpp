#include "platform/files_common.h"

#include <atomic>
#include <fstream>
#include <iterator>

#include "base/errors.h"
#include "platform/files.h"

namespace corvane {

std::filesystem::path PathFromUtf8(std::string_view text) {
  std::u8string u8(text.begin(), text.end());
  return std::filesystem::path(u8);
}

std::string PathToUtf8(const std::filesystem::path& path) {
  std::u8string u8 = path.u8string();
  return std::string(u8.begin(), u8.end());
}

std::vector<uint8_t> ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(SystemFileName(path), std::ios::binary);
  if (!in) throw FileError("Не могу открыть файл " + PathToUtf8(path) + ".");
  auto unreadable = [&] { return FileError("Не могу прочитать файл " + PathToUtf8(path) + "."); };
  std::vector<uint8_t> bytes;
  try {
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    // The library reports some read errors (a folder, an I/O error) by throwing.
    throw unreadable();
  }
  if (in.bad()) throw unreadable();
  return bytes;
}

std::filesystem::path TemporaryPathBeside(const std::filesystem::path& target,
                                          unsigned long processId) {
  static std::atomic<unsigned> counter{0};
  std::filesystem::path name(".");
  name += target.filename().native();
  name += ".tmp-";
  name += std::to_string(processId);
  name += "-";
  name += std::to_string(counter++);
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  return folder / name;
}

std::string WriteFailureText(const std::filesystem::path& target, const std::string& reason) {
  return "Не могу записать файл " + PathToUtf8(target) + ": " + reason + ".";
}

}  // namespace corvane

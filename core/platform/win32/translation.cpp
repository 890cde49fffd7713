#include "platform/translation.h"

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/files.h"
#include "platform/message_catalogue.h"

namespace corvane {
namespace {

// Read once, before the program's threads start, and never changed afterwards.
MessageCatalogue& Catalogue() {
  static MessageCatalogue catalogue;
  return catalogue;
}

// A catalogue is a few tens of kilobytes; a file far larger is no catalogue of ours.
constexpr uint64_t kCatalogueMaxBytes = 16 * 1024 * 1024;

std::wstring Variable(const wchar_t* name) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
  value.resize(length < size ? length : 0);
  return value;
}

// Whether the user reads Russian: the variables a POSIX program follows come first (as Wine
// and MSYS users set them), in their order of precedence; without any, the language of the
// user's Windows.
bool UserReadsRussian() {
  for (const wchar_t* name : {L"LANGUAGE", L"LC_ALL", L"LC_MESSAGES", L"LANG"}) {
    const std::wstring value = Variable(name);
    if (value.empty()) continue;
    // LANGUAGE may list several ("ru:en"); the first is the one asked for.
    return value.starts_with(L"ru");
  }
  return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_RUSSIAN;
}

}  // namespace

void UseUserLanguage(const char* domain) {
  if (!UserReadsRussian()) return;
  // Beside the program where it is installed; a program run from the build folder
  // (<build>\cli\corvane-cli.exe) finds <build>\locale.
  const std::filesystem::path folder = ExecutablePath().parent_path();
  for (const std::filesystem::path& root : {folder, folder.parent_path()}) {
    const std::filesystem::path file =
        root / L"locale" / L"ru" / L"LC_MESSAGES" / (std::string(domain) + ".mo");
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) continue;
    try {
      const std::vector<uint8_t> bytes = ReadWholeFile(file, kCatalogueMaxBytes);
      // A damaged catalogue leaves the English: the program works the same without it.
      Catalogue().Load(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } catch (const std::exception&) {
      // Unreadable: English.
    }
    return;
  }
}

const char* Tr(const char* english) {
  if (!english || !*english) return english;
  const char* translation = Catalogue().Find(english);
  return translation ? translation : english;
}

}  // namespace corvane

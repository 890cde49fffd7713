#include "platform/translation.h"

#include <algorithm>
#include <clocale>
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

// Read once, before the program's threads start, and never changed afterwards. The texts are
// served from the bytes read and checked here, never from the file: a catalogue cut or
// rewritten while the program runs cannot reach it (the C library's gettext maps the file and
// trusts every offset in it, so a damaged one crashes whatever asks it for a text).
MessageCatalogue& Catalogue() {
  static MessageCatalogue catalogue;
  return catalogue;
}

// A catalogue is a few tens of kilobytes; a file far larger is no catalogue of ours.
constexpr uint64_t kCatalogueMaxBytes = 16 * 1024 * 1024;

// Where the catalogues are: beside the build folder's programs (<build>/cli/corvane-cli finds
// <build>/locale), else where the installation put them, found from the program's own folder so
// that an installation moved elsewhere still finds its own.
std::filesystem::path CatalogueFolder() {
  const std::filesystem::path folder = ExecutablePath().parent_path();
  if (!folder.empty()) {
    std::error_code ec;
    const std::filesystem::path built = folder.parent_path() / "locale";
    if (std::filesystem::is_directory(built, ec)) return built;
    const std::filesystem::path installed = folder / CORVANE_LOCALE_FROM_PROGRAM;
    if (std::filesystem::is_directory(installed, ec)) return installed.lexically_normal();
  }
  return CORVANE_LOCALE_DIR;
}

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The languages asked for, in gettext's order: LANGUAGE's list ("ru:en") unless the messages'
// locale is C, else the messages' locale itself.
std::vector<std::string> AskedLanguages(const std::string& messagesLocale) {
  if (messagesLocale.empty() || messagesLocale == "C" || messagesLocale == "POSIX") return {};
  std::vector<std::string> languages;
  const std::string list = Variable("LANGUAGE");
  for (size_t start = 0; start < list.size();) {
    const size_t end = std::min(list.find(':', start), list.size());
    if (end > start) languages.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  if (languages.empty()) languages.push_back(messagesLocale);
  return languages;
}

// The folder names a locale name is looked up under, most specific first, as gettext does:
// ru_RU.UTF-8@mod, ..., ru_RU, ru.
std::vector<std::string> FolderNames(const std::string& name) {
  std::string rest = name;
  std::string modifier;
  if (const size_t at = rest.find('@'); at != std::string::npos) {
    modifier = rest.substr(at);
    rest.resize(at);
  }
  std::string codeset;
  if (const size_t dot = rest.find('.'); dot != std::string::npos) {
    codeset = rest.substr(dot);
    rest.resize(dot);
  }
  const std::string language = rest.substr(0, rest.find('_'));
  std::vector<std::string> names;
  for (const std::string& base : {rest, language}) {
    for (const std::string& form :
         {base + codeset + modifier, base + modifier, base + codeset, base}) {
      if (!form.empty() && std::find(names.begin(), names.end(), form) == names.end()) {
        names.push_back(form);
      }
    }
  }
  return names;
}

}  // namespace

void UseUserLanguage(const char* domain) {
  // Only the messages follow the user's locale. Numbers are printed and read (the --wait
  // seconds, the ini file, JSON) in the C locale whatever the user's language, so LC_NUMERIC
  // and the rest are left as the program started: a comma for a decimal point would change
  // what a script reads.
  const char* messages = std::setlocale(LC_MESSAGES, "");
  if (!messages) return;
  const std::filesystem::path folder = CatalogueFolder();
  const std::string file = std::string(domain) + ".mo";
  for (const std::string& language : AskedLanguages(messages)) {
    for (const std::string& name : FolderNames(language)) {
      const std::filesystem::path path = folder / name / "LC_MESSAGES" / file;
      std::error_code ec;
      if (!std::filesystem::is_regular_file(path, ec)) continue;
      try {
        const std::vector<uint8_t> bytes = ReadWholeFile(path, kCatalogueMaxBytes);
        // A damaged catalogue leaves the English: the program works the same without it.
        Catalogue().Load(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
      } catch (const std::exception&) {
        // Unreadable: English.
      }
      // The catalogues are UTF-8, and the terminal's text is taken to be UTF-8 too, whatever
      // LC_CTYPE says (which stays "C").
      return;
    }
  }
}

const char* Tr(const char* english) {
  // The empty text would be the catalogue's header.
  if (!english || !*english) return english;
  const char* translation = Catalogue().Find(english);
  return translation ? translation : english;
}

}  // namespace corvane

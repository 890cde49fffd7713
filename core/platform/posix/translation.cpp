#include "platform/translation.h"

#include <libintl.h>

#include <clocale>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/files.h"

namespace corvane {
namespace {

// The domain UseUserLanguage() opened; until then (and in the tests, which never open one) Tr()
// asks no catalogue.
const char* gDomain = nullptr;

// Where the catalogues are: beside the build folder's programs (<build>/cli/corvane-cli finds
// <build>/locale), else where the installation put them, found from the program's own folder so
// that an installation moved elsewhere still finds its own.
std::string CatalogueFolder() {
  const std::filesystem::path folder = ExecutablePath().parent_path();
  if (!folder.empty()) {
    std::error_code ec;
    const std::filesystem::path built = folder.parent_path() / "locale";
    if (std::filesystem::is_directory(built, ec)) return built.string();
    const std::filesystem::path installed = folder / CORVANE_LOCALE_FROM_PROGRAM;
    if (std::filesystem::is_directory(installed, ec)) return installed.lexically_normal().string();
  }
  return CORVANE_LOCALE_DIR;
}

}  // namespace

void UseUserLanguage(const char* domain) {
  // Only the messages follow the user's locale. Numbers are printed and read (the --wait
  // seconds, the ini file, JSON) in the C locale whatever the user's language, so LC_NUMERIC
  // and the rest are left as the program started: a comma for a decimal point would change
  // what a script reads.
  if (!std::setlocale(LC_MESSAGES, "")) return;
  const std::string folder = CatalogueFolder();
  if (!bindtextdomain(domain, folder.c_str())) return;
  // The catalogues are UTF-8, the terminal's text is taken to be UTF-8 too, whatever LC_CTYPE
  // says (which stays "C").
  bind_textdomain_codeset(domain, "UTF-8");
  gDomain = domain;
}

const char* Tr(const char* english) {
  // gettext("") would give the catalogue's header.
  if (!gDomain || !english || !*english) return english;
  return dgettext(gDomain, english);
}

}  // namespace corvane

#include "platform/program_home.h"

namespace corvane {

// A Windows program keeps its ini file and backups in its own folder.
std::filesystem::path ProgramHome(const std::filesystem::path& executable,
                                  const std::filesystem::path&, const std::string&,
                                  const std::string&) {
  return executable;
}

std::filesystem::path ProgramHome(const std::filesystem::path& executable,
                                  const std::filesystem::path& installedFolder) {
  return ProgramHome(executable, installedFolder, {}, {});
}

}  // namespace corvane

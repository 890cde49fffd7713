#pragma once

#include <filesystem>
#include <string>

namespace corvane {

// Where a desktop program keeps its ini file and its backups, given as the path the ini file is
// named after (the ini file is this path with the extension ".ini"; backups go into its folder).
//
// That is the executable itself, so the ini file lies beside it, as in a build folder or a
// folder of its own. An installed program on Linux cannot write there: when the executable lies
// in `installedFolder` (where the package puts the programs) or this user cannot write its
// folder, it is "corvane/<program name>" in the user's configuration folder, $XDG_CONFIG_HOME
// or else ~/.config. On Windows it is always the executable.
std::filesystem::path ProgramHome(const std::filesystem::path& executable,
                                  const std::filesystem::path& installedFolder);

// The same with the user's folders given: `xdgConfigHome` and `home` as the environment
// variables XDG_CONFIG_HOME and HOME hold them (empty when unset).
std::filesystem::path ProgramHome(const std::filesystem::path& executable,
                                  const std::filesystem::path& installedFolder,
                                  const std::string& xdgConfigHome, const std::string& home);

}  // namespace corvane

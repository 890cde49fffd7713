/*
 * Rebuilds the arguments from the wide command line, using argv only when splitting it fails.
 */
#include <windows.h>
// After windows.h: it needs the Windows types.
#include <shellapi.h>

#include "platform/command_line.h"
#include "platform/win32/win32_text.h"

namespace corvane {

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) arguments.push_back(win32::Narrow(wide[i]));
  // One block holds the array and its strings, so a single call frees both.
  LocalFree(wide);
  return arguments;
}

}  // namespace corvane

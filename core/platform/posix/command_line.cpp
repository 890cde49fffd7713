/*
 * Copies the argc strings of argv, program name included, into owned strings.
 */
#include "platform/command_line.h"

namespace corvane {

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace corvane

#pragma once

// The follow-up commands the program suggests ("corvane-cli restore FILE") must reach the
// device the run worked on, also when others are attached beside it.
#include <string>
#include <string_view>

namespace corvane::cli {

// `text` with "--device LOCATION" after the command of each "corvane-cli COMMAND" it holds:
// "corvane-cli restore --device 1-1.2 FILE". Unchanged when `location` is empty. A location
// with characters a shell would take for its own is quoted.
std::string NamingDevice(std::string_view text, std::string_view location);

}  // namespace corvane::cli

#pragma once

// The file a step works on, and where the step takes it from.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "base/host.h"

namespace corvane {

// A file's name, for the messages that speak of it, and its whole contents.
struct InputFile {
  std::filesystem::path path;
  std::vector<uint8_t> bytes;
};

// Where a step takes its input file from. The step calls it once, at the moment the person
// chooses the file; nullopt means that no file was chosen, and the step ends without a message
// as when its file dialog is closed. A file that cannot be read leaves as FileError.
using InputFileSource = std::function<std::optional<InputFile>()>;

// The open-file dialog of `kind`, then the chosen file read whole (at most `maxBytes`, and only a
// regular file): the desktop programs' way.
InputFileSource FileFromDialog(Host& host, FileKind kind, uint64_t maxBytes);

// A file its caller has already read and checked, handed over as it is: nothing is asked and
// nothing is read again.
InputFileSource GivenFile(InputFile file);

}  // namespace corvane

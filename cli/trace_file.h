#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace corvane::cli {

// --trace FILE: the frames of a run, a line each, appended to a regular file. Anything else
// (a FIFO, a device such as the device's own port, a folder) or a file that cannot be opened
// for appending is refused before the run begins; a write that fails later stops the trace
// but not the run.
class TraceFile {
 public:
  // Opens FILE as given on the command line; throws UsageError with one line saying why it
  // cannot be used.
  explicit TraceFile(std::string given);

  // Appends one line (`line` ends with its line end). The first write that fails is told to
  // onFailure, and nothing more is written.
  void Append(std::string_view line);

  // Told once, with the line to show, when a write fails.
  std::function<void(const std::string& text)> onFailure;

 private:
  std::string given_;
  std::optional<AppendFile> file_;
};

}  // namespace corvane::cli

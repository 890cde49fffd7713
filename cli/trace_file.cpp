#include "cli/trace_file.h"

#include <cstdint>
#include <span>
#include <utility>

#include "base/format.h"
#include "base/texts.h"
#include "cli/cli_session.h"

namespace corvane::cli {

TraceFile::TraceFile(std::string given) : given_(std::move(given)) {
  AppendRefusal refusal;
  file_ = OpenAppendFile(PathFromUtf8(given_), refusal);
  if (file_) return;
  if (refusal.notARegularFile) throw UsageError(FormatText(text::kCliTraceNotAFileFormat, given_));
  throw UsageError(FormatText(FormatText(text::kCliTraceOpenFailedFormat, given_), refusal.reason));
}

void TraceFile::Append(std::string_view line) {
  if (!file_) return;
  std::string reason;
  if (file_->Append({reinterpret_cast<const uint8_t*>(line.data()), line.size()}, reason)) return;
  file_.reset();
  if (onFailure) {
    onFailure(FormatText(FormatText(text::kCliTraceWriteFailedFormat, given_), reason));
  }
}

}  // namespace corvane::cli

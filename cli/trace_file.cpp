/*
 * Holds one append file open for a whole run; file_ is also the state, since Append does nothing
 * once it is empty.
 */
#include "cli/trace_file.h"

#include <cstdint>
#include <span>
#include <utility>

#include "base/format.h"
#include "base/texts.h"
#include "cli/cli_session.h"
#include "platform/translation.h"

namespace corvane::cli {

TraceFile::TraceFile(std::string given) : given_(std::move(given)) {
  AppendRefusal refusal;
  file_ = OpenAppendFile(PathFromUtf8(given_), refusal);
  if (file_) return;
  if (refusal.notARegularFile)
    throw UsageError(FormatText(Tr(text::kCliTraceNotAFileFormat.data()), given_));
  throw UsageError(
      FormatValues(Tr(text::kCliTraceOpenFailedFormat.data()), {given_, refusal.reason}));
}

void TraceFile::Append(std::string_view line) {
  if (!file_) return;
  std::string reason;
  if (file_->Append({reinterpret_cast<const uint8_t*>(line.data()), line.size()}, reason)) return;
  // Dropped before the callback runs, so that later calls return at the top and onFailure is
  // called at most once, even if it appends a line itself.
  file_.reset();
  if (onFailure) {
    onFailure(FormatValues(Tr(text::kCliTraceWriteFailedFormat.data()), {given_, reason}));
  }
}

}  // namespace corvane::cli

/*
 * Supplies what a benchmark run needs from its host without a person: a progress window that drops
 * all it is told and never reports a cancel, and the prepared firmware path, if one is set.
 */
#include "bench_host.h"

namespace corvane::bench {
namespace {

class SilentProgress final : public ProgressWindow {
 public:
  void SetLabel(const std::string&) override {}
  void SetGaugeVisible(bool) override {}
  void SetGaugeValue(int) override {}
  void SetCancelVisible(bool) override {}
  bool Cancelled() const override { return false; }
};

}  // namespace

std::unique_ptr<ProgressWindow> BenchHost::CreateProgress() {
  return std::make_unique<SilentProgress>();
}

std::optional<std::filesystem::path> BenchHost::ChooseFile(FileKind kind) {
  if (kind == FileKind::Firmware) return firmwareFile;
  return std::nullopt;
}

}  // namespace corvane::bench

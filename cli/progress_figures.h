#pragma once

#include <cstdint>
#include <optional>

namespace corvane::cli {

// How much work a step's gauge stands for, where the command knows it: a firmware update's
// pages and their bytes, a backup's image bytes.
struct StepWork {
  std::optional<uint64_t> bytes;
  std::optional<uint64_t> pages;
  // The gauge stands for the device's flash being written: stopping part-way leaves its
  // firmware incomplete, so the first Ctrl+C only warns (interrupt_state.h).
  bool programsFlash = false;
};

// How far a step has come: its gauge, and the share of its work that the gauge stands for.
struct ProgressFigures {
  int percent = 0;
  std::optional<uint64_t> bytesDone, bytesTotal;
  std::optional<uint64_t> pagesDone, pagesTotal;

  bool operator==(const ProgressFigures&) const = default;
};

// The figures for a gauge at `percent` of `work`.
inline ProgressFigures FiguresOf(int percent, const StepWork& work) {
  ProgressFigures figures;
  figures.percent = percent;
  const auto share = [percent](uint64_t total) {
    return (total * static_cast<uint64_t>(percent) + 50) / 100;
  };
  if (work.bytes) {
    figures.bytesTotal = work.bytes;
    figures.bytesDone = share(*work.bytes);
  }
  if (work.pages) {
    figures.pagesTotal = work.pages;
    figures.pagesDone = share(*work.pages);
  }
  return figures;
}

}  // namespace corvane::cli

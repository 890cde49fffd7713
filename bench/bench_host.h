#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/host.h"

namespace corvane::bench {

// A host with nobody in front of it: the firmware dialog is answered with a prepared image,
// every other question with Cancel or No, and what the procedures show is kept for checking.
class BenchHost final : public Host {
 public:
  void ShowError(const std::string& text) override { errors.push_back(text); }
  void ShowInfo(const std::string& text) override { infos.push_back(text); }
  bool AskYesNo(const std::string&) override { return false; }
  std::unique_ptr<ProgressWindow> CreateProgress() override;
  void ProcessMessages() override {}
  std::optional<std::filesystem::path> ChooseFile(FileKind kind) override;
  std::optional<std::string> ChoosePort(const std::vector<PortEntry>&, int) override {
    return std::nullopt;
  }
  std::optional<int32_t> ChooseBaudRate(int32_t) override { return std::nullopt; }
  std::optional<std::string> AskPassword(const std::string&) override { return std::nullopt; }

  void Clear() {
    errors.clear();
    infos.clear();
  }

  std::optional<std::filesystem::path> firmwareFile;
  std::vector<std::string> errors;
  std::vector<std::string> infos;
};

}  // namespace corvane::bench

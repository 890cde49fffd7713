#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// The progress window a step shows while it talks to the device. It is on screen from its
// creation until it is destroyed. `Cancelled` starts false and is set only by the person.
class ProgressWindow {
 public:
  virtual ~ProgressWindow() = default;
  virtual void SetLabel(const std::string& text) = 0;
  virtual void SetGaugeVisible(bool visible) = 0;
  virtual void SetGaugeValue(int value) = 0;  // 0..100
  virtual void SetCancelVisible(bool visible) = 0;
  virtual bool Cancelled() const = 0;
  // A window that presses Cancel by itself at a set time (the command line's --wait) says how
  // many milliseconds are left until then, so that a pause ends on time instead of running
  // its full length; a window only a person cancels says nothing.
  virtual std::optional<uint64_t> MsUntilGivingUp() const { return std::nullopt; }
};

enum class FileKind { Firmware, Settings };

struct PortEntry {
  std::string text;    // "COM3"
  std::string detail;  // the device path, where the system has one
};

// Everything the core needs from the person at the screen. The desktop program answers with
// windows, the command-line program with the terminal, the tests with a script.
class Host {
 public:
  virtual ~Host() = default;

  virtual void ShowError(const std::string& text) = 0;
  virtual void ShowInfo(const std::string& text) = 0;
  virtual bool AskYesNo(const std::string& text) = 0;

  // Creates and shows the progress window, not modal.
  virtual std::unique_ptr<ProgressWindow> CreateProgress() = 0;
  // Lets pending window messages run (repaints, the Cancel button, Ctrl+C).
  virtual void ProcessMessages() = 0;

  // The open-file dialog; nullopt when the person closes it without a file.
  virtual std::optional<std::filesystem::path> ChooseFile(FileKind kind) = 0;

  // The port-number dialog. nullopt: closed with Cancel; an empty text: OK with nothing
  // selected; otherwise the text of the selected entry.
  virtual std::optional<std::string> ChoosePort(const std::vector<PortEntry>& entries,
                                                int preselected) = 0;
  // The baud-rate dialog (110..921600); nullopt when not closed with OK.
  virtual std::optional<int32_t> ChooseBaudRate(int32_t current) = 0;
  // The password dialog; nullopt when not closed with OK.
  virtual std::optional<std::string> AskPassword(const std::string& prompt) = 0;
};

}  // namespace corvane

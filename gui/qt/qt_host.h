#pragma once

#include <QPointer>
#include <functional>

#include "base/host.h"
#include "progress_form.h"

class QFileDialog;
class QWidget;

namespace corvane::gui {

// The core's Host with Qt widgets: message boxes, the progress window, the open-file
// dialogs and the port, baud-rate and password dialogs.
class QtHost final : public Host {
 public:
  // `fileDialog` gives the main window's open-file dialog for a kind of file.
  QtHost(QWidget* mainWindow, std::function<QFileDialog*(FileKind)> fileDialog);

  void ShowError(const std::string& text) override;
  void ShowInfo(const std::string& text) override;
  bool AskYesNo(const std::string& text) override;
  std::unique_ptr<ProgressWindow> CreateProgress() override;
  void ProcessMessages() override;
  std::optional<std::filesystem::path> ChooseFile(FileKind kind) override;
  std::optional<std::string> ChoosePort(const std::vector<PortEntry>& entries,
                                        int preselected) override;
  std::optional<int32_t> ChooseBaudRate(int32_t current) override;
  std::optional<std::string> AskPassword(const std::string& prompt) override;

  // The progress window on screen, if any.
  TProgressForm* Progress() const { return progress_; }
  // Where message boxes go: over the progress window while there is one, since it stays
  // on top, otherwise over the main window.
  QWidget* DialogParent() const;

 private:
  QWidget* mainWindow_;
  std::function<QFileDialog*(FileKind)> fileDialog_;
  QPointer<TProgressForm> progress_;
};

}  // namespace corvane::gui

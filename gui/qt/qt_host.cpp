/*
 * Answers the core's requests to the person with Qt windows: message boxes, small dialogs, a file
 * chooser and a progress window. The message boxes and the port, rate and password dialogs block
 * until answered and take their parent from DialogParent. The progress window does not block, so
 * its clicks and repaints depend on ProcessMessages being called during a step.
 */
#include "qt_host.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <system_error>

#include "message_boxes.h"
#include "port_dialogs.h"
#include "progress_form.h"
#include "qt_text.h"

namespace corvane::gui {
namespace {

// The core's view of one progress window; destroying it closes and frees the window.
class QtProgressWindow final : public ProgressWindow {
 public:
  explicit QtProgressWindow(TProgressForm* form) : form_(form) {}
  ~QtProgressWindow() override { delete form_; }

  void SetLabel(const std::string& text) override {
    if (form_) form_->ProgressLabel->setText(Q(text));
  }
  void SetGaugeVisible(bool visible) override {
    if (form_) form_->ProgressGauge->setVisible(visible);
  }
  void SetGaugeValue(int value) override {
    if (form_) form_->ProgressGauge->setValue(value);
  }
  void SetCancelVisible(bool visible) override {
    if (form_) form_->BitBtn1->setVisible(visible);
  }
  bool Cancelled() const override { return form_ && form_->Cancelled; }

 private:
  // QPointer turns null if the form is deleted elsewhere, for instance along with its parent, the
  // main window. The setters then do nothing, Cancelled() is false, and the destructor deletes a
  // null pointer.
  QPointer<TProgressForm> form_;
};

}  // namespace

QtHost::QtHost(QWidget* mainWindow, std::function<QFileDialog*(FileKind)> fileDialog)
    : mainWindow_(mainWindow), fileDialog_(std::move(fileDialog)) {}

// The progress window stays on top, so a box opened over the main window could end up beneath it.
QWidget* QtHost::DialogParent() const {
  if (progress_ && progress_->isVisible()) return progress_;
  return mainWindow_;
}

void QtHost::ShowError(const std::string& text) {
  // The gui:: is needed: inside the class the member of the same name hides the free function.
  gui::ShowError(DialogParent(), text);
}

void QtHost::ShowInfo(const std::string& text) {
  gui::ShowInfo(DialogParent(), text);
}

bool QtHost::AskYesNo(const std::string& text) {
  return gui::AskYesNo(DialogParent(), text);
}

std::unique_ptr<ProgressWindow> QtHost::CreateProgress() {
  auto* form = new TProgressForm(mainWindow_);
  progress_ = form;
  form->ShowCentred();
  return std::make_unique<QtProgressWindow>(form);
}

void QtHost::ProcessMessages() {
  // Handlers run inside this call, so `Cancelled` or the state of the window may have changed by
  // the time it returns.
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

std::optional<std::filesystem::path> QtHost::ChooseFile(FileKind kind) {
  QFileDialog* dialog = fileDialog_ ? fileDialog_(kind) : nullptr;
  if (!dialog) return std::nullopt;
  // Backups go into the current directory, so whatever folder the person visits in the
  // dialog, the current directory stays where it was.
  std::error_code ec;
  const auto current = std::filesystem::current_path(ec);
  const int result = dialog->exec();
  // Restored before the result is looked at, so a cancelled dialog is covered too. If the
  // directory could not be read beforehand there is nothing to go back to, and the error code
  // keeps a failure here from throwing.
  if (!ec) std::filesystem::current_path(current, ec);
  if (result != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog->selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  return PathFromQString(files.front());
}

std::optional<std::string> QtHost::ChoosePort(const std::vector<PortEntry>& entries,
                                              int preselected) {
  return RunPortDialog(DialogParent(), entries, preselected);
}

std::optional<int32_t> QtHost::ChooseBaudRate(int32_t current) {
  return RunBaudRateDialog(DialogParent(), current);
}

std::optional<std::string> QtHost::AskPassword(const std::string& prompt) {
  return RunPasswordDialog(DialogParent(), prompt);
}

}  // namespace corvane::gui

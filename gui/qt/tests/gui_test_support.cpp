/*
 * Lets GUI tests drive code that blocks in modal dialogs. A ModalScript polls from a timer, which
 * keeps firing inside a dialog's own event loop, and hands each new modal window to the next
 * queued answer; answers must therefore be queued before the call that opens the window. Windows
 * without an answer, or left open too long, are noted and rejected so that a test ends. The other
 * helpers find texts and buttons, and build options for a main window on fake services.
 */
#include "gui_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>

#include "support/borrowed.h"
#include "support/no_devices.h"

namespace corvane::guitest {
namespace {
constexpr qint64 kLeftOpenMs = 8000;
}  // namespace

bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    // Asks once more, so a condition that has just come true still counts at the deadline.
    if (timer.elapsed() > timeoutMs) return condition();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QTest::qWait(5);
  }
  return true;
}

ModalScript::ModalScript() {
  timer_.setInterval(5);
  connect(&timer_, &QTimer::timeout, this, &ModalScript::Poll);
  timer_.start();
}

ModalScript::~ModalScript() {
  timer_.stop();
}

void ModalScript::ThenMessage(const QString& title, const QString& text,
                              const QString& buttonText) {
  Then([this, title, text, buttonText](QWidget* modal) {
    seen << modal->windowTitle() + ": " + MessageText(modal);
    // A mismatch is noted but the button is still clicked, so the blocked code can go on.
    if (modal->windowTitle() != title || MessageText(modal) != text) {
      unexpected << "expected " + title + ": " + text;
    }
    if (auto* button = ButtonWithText(modal, buttonText)) {
      button->click();
    } else {
      unexpected << "no button " + buttonText;
      if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
    }
  });
}

void ModalScript::Poll() {
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal || !modal->isVisible()) return;
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  // A window gets one answer only; later polls just measure how long it stays open.
  if (modal == last_) {
    if (now - lastSince_ > kLeftOpenMs) {
      unexpected << "left open: " + modal->windowTitle() + ": " + MessageText(modal);
      if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
      // Restarts the time limit, so a window that survives the rejection is not noted again at
      // each poll.
      lastSince_ = now;
    }
    return;
  }
  last_ = modal;
  lastSince_ = now;
  if (answers_.empty()) {
    unexpected << modal->windowTitle() + ": " + MessageText(modal);
    if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
    return;
  }
  Answer answer = std::move(answers_.front());
  // Removed before it runs: an answer may process events or open another window, which enters Poll
  // again.
  answers_.pop_front();
  answer(modal);
}

void ChooseInFileDialog(QWidget* dialog, const std::filesystem::path& file) {
  auto* fileDialog = qobject_cast<QFileDialog*>(dialog);
  if (!fileDialog) return;
  // selectFile leaves the name field alone while it has the focus, so the path is typed.
  if (auto* name = fileDialog->findChild<QLineEdit*>("fileNameEdit")) {
    name->setText(QString::fromStdString(file.string()));
  }
  // accept() is protected in QFileDialog but public in QDialog; the virtual call still reaches the
  // file dialog's version.
  static_cast<QDialog*>(fileDialog)->accept();
}

QString MessageText(QWidget* modal) {
  if (auto* box = qobject_cast<QMessageBox*>(modal)) return box->text();
  return {};
}

QAbstractButton* ButtonWithText(QWidget* window, const QString& text) {
  for (auto* button : window->findChildren<QAbstractButton*>()) {
    if (button->text() == text) return button;
  }
  return nullptr;
}

gui::MainFormOptions TestOptions(const std::filesystem::path& folder, PortSystem& ports,
                                 StepProcedures steps) {
  gui::MainFormOptions options;
  options.executable = folder / "corvane";
  // Captured by reference, so the ports must outlive the window.
  options.createPorts = [&ports](const PortTable&) -> std::unique_ptr<PortSystem> {
    return std::make_unique<testing::BorrowedPorts>(ports);
  };
  options.createDevices = [](const PortTable&) -> std::unique_ptr<DeviceList> {
    return std::make_unique<testing::NoDevices>();
  };
  options.now = [] { return LocalMoment{2025, 11, 17, 9, 5}; };
  options.steps = std::move(steps);
  return options;
}

}  // namespace corvane::guitest

#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>

#include "main_form.h"
#include "platform/serial_port.h"
#include "support/temp_dir.h"

class QAbstractButton;
class QMessageBox;
class QWidget;

namespace corvane::guitest {

using corvane::testing::TempDir;

// Processes events until `condition` holds or `timeoutMs` passed; the condition's last value.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 10000);

// Answers the modal windows that the code under test opens, in the order they come. Each
// answer gets the modal window. A modal window that comes when no answer is left is noted
// in `unexpected` and closed, and so is one that an answer left open for seconds, so that a
// test fails instead of hanging.
class ModalScript : public QObject {
  Q_OBJECT

 public:
  ModalScript();
  ~ModalScript() override;

  using Answer = std::function<void(QWidget* modal)>;
  void Then(Answer answer) { answers_.push_back(std::move(answer)); }
  // Clicks the button with `buttonText` of a message box, after checking its title and text.
  void ThenMessage(const QString& title, const QString& text, const QString& buttonText);
  bool Done() const { return answers_.empty(); }

  QStringList seen;        // "title: text" of every message box answered
  QStringList unexpected;  // "title: text" of every modal window nobody expected

 private:
  void Poll();

  std::deque<Answer> answers_;
  QPointer<QWidget> last_;
  qint64 lastSince_ = 0;
  QTimer timer_;
};

// Chooses `file` in an open-file dialog of Qt's own (as on the offscreen platform) and
// accepts it, as a person typing the whole path would.
void ChooseInFileDialog(QWidget* dialog, const std::filesystem::path& file);

// The message box's text, and its button with the given text (nullptr when it has none).
QString MessageText(QWidget* modal);
QAbstractButton* ButtonWithText(QWidget* window, const QString& text);

// Options for a main window whose executable sits in `folder`, on the given ports, with no
// devices to search and the given steps.
gui::MainFormOptions TestOptions(const std::filesystem::path& folder, PortSystem& ports,
                                 StepProcedures steps = {});

}  // namespace corvane::guitest

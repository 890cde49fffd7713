#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace corvane::gui {

// The window a step shows while it talks to the device: a label, a 0..100 gauge with its
// percentage, and a Cancel button that sets `Cancelled` (Esc presses it while it is visible).
// It has no close box, stays on top, is not modal, and ignores attempts to close it: the step
// that created it destroys it.
class TProgressForm : public QDialog {
  Q_OBJECT

 public:
  explicit TProgressForm(QWidget* mainWindow);

  // Shows the window centred over the main window, without making it modal.
  void ShowCentred();

  bool Cancelled = false;
  QLabel* ProgressLabel;
  QProgressBar* ProgressGauge;
  QPushButton* BitBtn1;

 public slots:
  void reject() override {}

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BitBtn1Click() { Cancelled = true; }

  QWidget* mainWindow_;
};

}  // namespace corvane::gui

#pragma once

#include <QDialog>
#include <QSpinBox>
#include <optional>
#include <string>
#include <vector>

#include "base/host.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace corvane::gui {

// The port-number dialog: the ports found, the current one preselected.
class TSL_RS232_SetNumDlg : public QDialog {
  Q_OBJECT

 public:
  TSL_RS232_SetNumDlg(QWidget* parent, const std::vector<PortEntry>& entries, int preselected);
  // The selected entry's text ("COM3"); empty when nothing is selected.
  std::string SelectedText() const;

  QLabel* Label1;
  QComboBox* PCB;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
};

// A spin box that takes any number typed and brings it within its bounds when the typing
// ends, instead of refusing the keystrokes.
class ClampingSpinBox : public QSpinBox {
  Q_OBJECT

 public:
  using QSpinBox::QSpinBox;

 protected:
  QValidator::State validate(QString& input, int& pos) const override;
  void fixup(QString& input) const override;
};

// The baud-rate dialog: 110..921600 baud, the arrows step by 10.
class TSL_RS232_SetBRDlg : public QDialog {
  Q_OBJECT

 public:
  TSL_RS232_SetBRDlg(QWidget* parent, int32_t current);
  // The rate in the box, within its bounds.
  int32_t Value() const;

  QLabel* Label2;
  ClampingSpinBox* BSE;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
  QPushButton* HelpBtn;
};

// The password dialog: up to 10 letters or digits, shown as '$'.
class TPasswDlg : public QDialog {
  Q_OBJECT

 public:
  TPasswDlg(QWidget* parent, const std::string& prompt);
  std::string Typed() const;

  QLabel* Label1;
  QLineEdit* MaskEdit1;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
};

// Each shows its dialog modally and gives what the core's Host interface answers.
std::optional<std::string> RunPortDialog(QWidget* parent, const std::vector<PortEntry>& entries,
                                         int preselected);
std::optional<int32_t> RunBaudRateDialog(QWidget* parent, int32_t current);
std::optional<std::string> RunPasswordDialog(QWidget* parent, const std::string& prompt);

}  // namespace corvane::gui

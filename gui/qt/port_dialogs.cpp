/*
 * Builds three small modal dialogs, for a port, a baud rate and a password, and the functions that
 * run them. A Run function creates its dialog on the stack, blocks in exec() and reads the value
 * while the dialog still exists; a cancel gives nullopt. The constructors share one order:
 * PrepareDialog first, then the controls and their layout, then FixAndCentre, which freezes the
 * size the layout asks for.
 */
#include "port_dialogs.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "app/dialog_rules.h"
#include "base/texts.h"
#include "program_font.h"
#include "qt_text.h"

namespace corvane::gui {
namespace {

constexpr int kMinBaudRate = kMinDialogBaudRate;
constexpr int kMaxBaudRate = kMaxDialogBaudRate;
constexpr int kBaudRateStep = kDialogBaudRateStep;

// A fixed dialog border with only the system menu; the dialogs open centred on the screen.
void PrepareDialog(QDialog& dialog, std::string_view title) {
  // Changing window flags hides a widget that is already shown, so this belongs before the dialog
  // is run.
  dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                        Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  dialog.setWindowTitle(Q(title));
  dialog.setFont(ProgramFont());
  dialog.setModal(true);
}

// Must run after the layout is complete: adjustSize() takes the size from the layout, and a
// control added later would have to squeeze into the frozen size.
void FixAndCentre(QDialog& dialog) {
  dialog.adjustSize();
  dialog.setFixedSize(dialog.size());
  const QScreen* screen = dialog.screen() ? dialog.screen() : QGuiApplication::primaryScreen();
  if (screen) {
    dialog.move(screen->availableGeometry().center() -
                QPoint(dialog.width() / 2, dialog.height() / 2));
  }
}

QPushButton* OkButton(QDialog& dialog) {
  auto* button = new QPushButton(dialog.style()->standardIcon(QStyle::SP_DialogOkButton),
                                 QStringLiteral("OK"), &dialog);
  button->setObjectName("OKBtn");
  button->setDefault(true);
  QObject::connect(button, &QPushButton::clicked, &dialog, &QDialog::accept);
  return button;
}

QPushButton* CancelButton(QDialog& dialog) {
  auto* button = new QPushButton(dialog.style()->standardIcon(QStyle::SP_DialogCancelButton),
                                 QStringLiteral("Cancel"), &dialog);
  button->setObjectName("CancelBtn");
  // With autoDefault on, Cancel would become the default button as soon as it had the focus, and
  // Enter would then cancel. This way Enter stays with OK.
  button->setAutoDefault(false);
  QObject::connect(button, &QPushButton::clicked, &dialog, &QDialog::reject);
  return button;
}

// The stretch in front takes the spare width, so the buttons sit at the right in the order given.
// The row has no owner until the caller adds it to a layout.
QHBoxLayout* ButtonRow(std::initializer_list<QPushButton*> buttons) {
  auto* row = new QHBoxLayout;
  row->addStretch();
  for (auto* button : buttons) {
    button->setMinimumWidth(75);
    row->addWidget(button);
  }
  return row;
}

// Shows '$' for every typed character of a password field.
class DollarPasswordStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    // Qt reads this hint as a character code, so '$' answers 36. Other hints go on to the
    // underlying style.
    if (hint == SH_LineEdit_PasswordCharacter) return '$';
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

}  // namespace

TSL_RS232_SetNumDlg::TSL_RS232_SetNumDlg(QWidget* parent, const std::vector<PortEntry>& entries,
                                         int preselected)
    : QDialog(parent) {
  setObjectName("SL_RS232_SetNumDlg");
  PrepareDialog(*this, text::kPortDialogTitle);
  Label1 = new QLabel(Q(text::kPortDialogLabel), this);
  Label1->setObjectName("Label1");
  PCB = new QComboBox(this);
  PCB->setObjectName("PCB");
  PCB->setEditable(false);
  PCB->setMinimumWidth(220);
  for (const auto& entry : entries) {
    // The device path, where there is one, helps to tell the ports apart; the entry's text
    // stays the bare "COMn".
    QString shown = Q(entry.text);
    if (!entry.detail.empty()) shown += "   " + Q(entry.detail);
    PCB->addItem(shown, Q(entry.text));
  }
  // An index outside the list selects nothing: with four entries 0 to 3 are taken, and 4 becomes
  // -1. The call is needed in that case too, because Qt selects the first item by itself when it
  // is added.
  PCB->setCurrentIndex(preselected >= 0 && preselected < PCB->count() ? preselected : -1);
  OKBtn = OkButton(*this);
  CancelBtn = CancelButton(*this);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Label1);
  layout->addWidget(PCB);
  layout->addSpacing(8);
  layout->addLayout(ButtonRow({OKBtn, CancelBtn}));
  FixAndCentre(*this);
  PCB->setFocus();
}

// Reads the item's data, not the visible line, so the device path shown after the port name is not
// part of the answer.
std::string TSL_RS232_SetNumDlg::SelectedText() const {
  return PCB->currentIndex() < 0 ? std::string() : U8(PCB->currentData().toString());
}

// QSpinBox refuses a number above the maximum while it is typed. With a maximum of 921600,
// "5000000" is Invalid there but Intermediate here, so the keystroke is kept. An eleventh digit is
// refused.
QValidator::State ClampingSpinBox::validate(QString& input, int& pos) const {
  QValidator::State state = QSpinBox::validate(input, pos);
  if (state != QValidator::Invalid) return state;
  // Whole numbers of any size are worth finishing; fixup brings them within the bounds.
  const QString digits = input.trimmed();
  // The test for emptiness is needed because all_of is true for an empty range. Ten digits fit
  // easily into the qlonglong that fixup uses.
  if (!digits.isEmpty() && digits.size() <= 10 &&
      std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.isDigit(); })) {
    return QValidator::Intermediate;
  }
  return QValidator::Invalid;
}

// Qt calls this when editing ends on text that is not yet acceptable. With bounds of 110 and
// 921600, "5" becomes "110" and "5000000" becomes "921600". Text that does not convert is left to
// the correction mode.
void ClampingSpinBox::fixup(QString& input) const {
  bool ok = false;
  const qlonglong value = input.trimmed().toLongLong(&ok);
  if (!ok) return;
  input = QString::number(std::clamp<qlonglong>(value, minimum(), maximum()));
}

TSL_RS232_SetBRDlg::TSL_RS232_SetBRDlg(QWidget* parent, int32_t current) : QDialog(parent) {
  setObjectName("SL_RS232_SetBRDlg");
  PrepareDialog(*this, text::kBaudDialogTitle);
  Label2 = new QLabel(Q(text::kBaudDialogLabel), this);
  Label2->setObjectName("Label2");
  BSE = new ClampingSpinBox(this);
  BSE->setObjectName("BSE");
  // The range goes before setValue: a new spin box holds 0 to 99 and would cut 9600 down to 99. A
  // `current` outside the new range is moved to the nearest bound.
  BSE->setRange(kMinBaudRate, kMaxBaudRate);
  BSE->setSingleStep(kBaudRateStep);
  BSE->setAlignment(Qt::AlignRight);
  BSE->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
  BSE->setMinimumWidth(140);
  BSE->setValue(current);
  OKBtn = OkButton(*this);
  CancelBtn = CancelButton(*this);
  HelpBtn = new QPushButton(style()->standardIcon(QStyle::SP_DialogHelpButton),
                            QStringLiteral("Help"), this);
  HelpBtn->setObjectName("HelpBtn");
  HelpBtn->setAutoDefault(false);
  // There is no help file to open; the button is kept so the dialog reads as it always has.
  HelpBtn->setEnabled(false);

  auto* field = new QHBoxLayout;
  field->addWidget(Label2);
  field->addWidget(BSE);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(field);
  layout->addSpacing(8);
  layout->addLayout(ButtonRow({OKBtn, CancelBtn, HelpBtn}));
  FixAndCentre(*this);
  BSE->setFocus();
}

int32_t TSL_RS232_SetBRDlg::Value() const {
  // Takes in text that is still being edited, so value() does not return the number from before
  // the typing.
  BSE->interpretText();
  return ClampDialogBaudRate(BSE->value());
}

TPasswDlg::TPasswDlg(QWidget* parent, const std::string& prompt) : QDialog(parent) {
  setObjectName("PasswDlg");
  PrepareDialog(*this, text::kPasswordDialogTitle);
  Label1 = new QLabel(Q(prompt), this);
  Label1->setObjectName("Label1");
  Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  Label1->setWordWrap(true);
  // With a fixed width a long prompt wraps and makes the dialog taller instead of wider.
  Label1->setFixedWidth(280);
  MaskEdit1 = new QLineEdit(this);
  MaskEdit1->setObjectName("MaskEdit1");
  // The pattern below has its own limit of ten characters, so a new length has to be set in both
  // places. Its gap from U+0482 to U+0489 leaves out a number sign and combining marks, which are
  // not letters.
  MaskEdit1->setMaxLength(kPasswordMaxLength);
  // Letters (Latin or Cyrillic) and digits, as the password may hold.
  MaskEdit1->setValidator(new QRegularExpressionValidator(
      QRegularExpression(QStringLiteral("[0-9A-Za-z\\x{0400}-\\x{0481}\\x{048A}-\\x{04FF}]{0,10}")),
      MaskEdit1));
  auto* dollar = new DollarPasswordStyle;
  // setStyle() does not take ownership, so the line edit is made the style's parent and frees it.
  dollar->setParent(MaskEdit1);
  MaskEdit1->setStyle(dollar);
  MaskEdit1->setEchoMode(QLineEdit::Password);
  OKBtn = OkButton(*this);
  CancelBtn = CancelButton(*this);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Label1);
  layout->addWidget(MaskEdit1);
  layout->addSpacing(8);
  layout->addLayout(ButtonRow({OKBtn, CancelBtn}));
  FixAndCentre(*this);
  MaskEdit1->setFocus();
}

// text() gives the characters as typed, not the '$' signs on the screen.
std::string TPasswDlg::Typed() const {
  return U8(MaskEdit1->text());
}

// OK with nothing selected gives an empty string, not nullopt, so a caller has two cases to handle
// besides a chosen port.
std::optional<std::string> RunPortDialog(QWidget* parent, const std::vector<PortEntry>& entries,
                                         int preselected) {
  TSL_RS232_SetNumDlg dialog(parent, entries, preselected);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.SelectedText();
}

std::optional<int32_t> RunBaudRateDialog(QWidget* parent, int32_t current) {
  TSL_RS232_SetBRDlg dialog(parent, current);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Value();
}

// An empty field can be accepted as well: it gives an empty string, while Cancel gives nullopt.
std::optional<std::string> RunPasswordDialog(QWidget* parent, const std::string& prompt) {
  TPasswDlg dialog(parent, prompt);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Typed();
}

}  // namespace corvane::gui

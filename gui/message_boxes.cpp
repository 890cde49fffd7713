/*
 * Builds message boxes on the stack and runs each one until it is answered, so callers block
 * meanwhile. Errors and notices share one helper with a single button; the question adds its own
 * two and turns the click into a bool.
 */
#include "message_boxes.h"

#include <QMessageBox>
#include <QPushButton>

#include "app/texts.h"
#include "qt_text.h"

namespace corvane::gui {
namespace {

void Prepare(QMessageBox& box, QMessageBox::Icon icon, std::string_view title,
             const std::string& text) {
  box.setIcon(icon);
  box.setWindowTitle(Q(title));
  // Error texts can hold file names with '<' or '&'; they are shown as they are.
  box.setTextFormat(Qt::PlainText);
  box.setText(Q(text));
  box.setWindowModality(Qt::ApplicationModal);
}

void ShowWithOk(QWidget* parent, QMessageBox::Icon icon, std::string_view title,
                const std::string& text) {
  QMessageBox box(parent);
  Prepare(box, icon, title, text);
  // The box takes ownership of buttons added to it, so the pointer is valid only while the box
  // lives.
  QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  box.setDefaultButton(ok);
  box.setEscapeButton(ok);
  box.exec();
}

}  // namespace

void ShowError(QWidget* parent, const std::string& text) {
  ShowWithOk(parent, QMessageBox::Critical, text::kErrorTitle, text);
}

void ShowInfo(QWidget* parent, const std::string& text) {
  ShowWithOk(parent, QMessageBox::Information, text::kInformationTitle, text);
}

bool AskYesNo(QWidget* parent, const std::string& text) {
  QMessageBox box(parent);
  Prepare(box, QMessageBox::Question, text::kConfirmTitle, text);
  QPushButton* yes = box.addButton(QStringLiteral("&Yes"), QMessageBox::YesRole);
  QPushButton* no = box.addButton(QStringLiteral("&No"), QMessageBox::NoRole);
  // Enter accepts Yes at once, while Esc picks No.
  box.setDefaultButton(yes);
  box.setEscapeButton(no);
  box.exec();
  // With custom buttons the result of exec() is an opaque value, so the answer comes from
  // comparing the clicked button.
  return box.clickedButton() == yes;
}

}  // namespace corvane::gui

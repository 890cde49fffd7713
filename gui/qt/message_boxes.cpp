/*
 * Builds modal message boxes in one place and wraps them in three blocking calls. Each call has
 * NewMessageBox make a box, runs it with exec() and lets the unique_ptr destroy it on return.
 */
#include "message_boxes.h"

#include <QMessageBox>
#include <QPushButton>

#include "base/texts.h"
#include "qt_text.h"

namespace corvane::gui {

// The caller owns the box even though it has a Qt parent. Destroying it first takes it off the
// parent's list, so the parent must outlive it.
std::unique_ptr<QMessageBox> NewMessageBox(QWidget* parent, MessageKind kind,
                                           const std::string& text) {
  auto box = std::make_unique<QMessageBox>(parent);
  box->setWindowModality(Qt::ApplicationModal);
  // Error texts can hold file names with '<' or '&'; they are shown as they are.
  box->setTextFormat(Qt::PlainText);
  box->setText(Q(text));
  switch (kind) {
    case MessageKind::Error:
    case MessageKind::Information: {
      const bool error = kind == MessageKind::Error;
      box->setIcon(error ? QMessageBox::Critical : QMessageBox::Information);
      box->setWindowTitle(Q(error ? text::kErrorTitle : text::kInformationTitle));
      QPushButton* ok = box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
      box->setDefaultButton(ok);
      // Without an escape button of its own choice the box would leave Esc to Qt's rules; here
      // Enter, Esc and the close box all answer OK.
      box->setEscapeButton(ok);
      break;
    }
    case MessageKind::Confirm: {
      box->setIcon(QMessageBox::Question);
      box->setWindowTitle(Q(text::kConfirmTitle));
      QPushButton* yes = box->addButton(QStringLiteral("&Yes"), QMessageBox::YesRole);
      QPushButton* no = box->addButton(QStringLiteral("&No"), QMessageBox::NoRole);
      box->setDefaultButton(yes);
      box->setEscapeButton(no);
      break;
    }
  }
  return box;
}

void ShowError(QWidget* parent, const std::string& text) {
  NewMessageBox(parent, MessageKind::Error, text)->exec();
}

void ShowInfo(QWidget* parent, const std::string& text) {
  NewMessageBox(parent, MessageKind::Information, text)->exec();
}

bool AskYesNo(QWidget* parent, const std::string& text) {
  auto box = NewMessageBox(parent, MessageKind::Confirm, text);
  box->exec();
  // Relies on NewMessageBox making "&Yes" the default: another default button there would turn the
  // answer round.
  return box->clickedButton() == box->defaultButton();
}

}  // namespace corvane::gui

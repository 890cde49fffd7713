#pragma once

#include <memory>
#include <string>

class QMessageBox;
class QWidget;

namespace corvane::gui {

enum class MessageKind { Error, Information, Confirm };

// A message box of `kind`, ready to be shown: the standard icon of the kind, the title
// "Error", "Information" or "Confirm", and the buttons "OK" or "&Yes" / "&No" ("&Yes" is
// the default, Esc and the close box answer "&No"). No help topic.
std::unique_ptr<QMessageBox> NewMessageBox(QWidget* parent, MessageKind kind,
                                           const std::string& text);

// Modal message boxes of the three kinds.
void ShowError(QWidget* parent, const std::string& text);
void ShowInfo(QWidget* parent, const std::string& text);
// True only for "&Yes"; "&No", Esc and the title bar's close box all answer No.
bool AskYesNo(QWidget* parent, const std::string& text);

}  // namespace corvane::gui

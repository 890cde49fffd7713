#pragma once

#include <string>

class QWidget;

namespace corvane::gui {

// Modal message boxes with the standard icon of their kind, the titles "Error",
// "Information" and "Confirm", and the buttons "OK" or "&Yes" / "&No". No help topic.
void ShowError(QWidget* parent, const std::string& text);
void ShowInfo(QWidget* parent, const std::string& text);
// True only for "&Yes"; "&No", Esc and the title bar's close box all answer No.
bool AskYesNo(QWidget* parent, const std::string& text);

}  // namespace corvane::gui

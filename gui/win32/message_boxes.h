#pragma once

#include <windows.h>

#include <string>

namespace corvane::win32gui {

// The three message boxes: the system's box with its icon, the titles "Error",
// "Information" and "Confirm" and the buttons "OK", "&Yes" and "&No" whatever language the
// system speaks (the texts tell the person to press "Yes"). Esc or Alt+N in the question
// counts as No.
void ShowError(HWND owner, const std::string& text);
void ShowInfo(HWND owner, const std::string& text);
bool AskYesNo(HWND owner, const std::string& text);

}  // namespace corvane::win32gui

#pragma once

class QCoreApplication;

namespace corvane::gui {

// Makes Qt's own dialogs (the file dialog's labels and buttons, context menus) speak Russian
// with Qt's translations (Debian package qt6-translations-l10n). The program's own texts,
// window titles and message box buttons are set explicitly and stay as they are. Returns false
// when the translations are not installed; the stock dialogs then stay English.
bool InstallRussianQtTranslations(QCoreApplication& application);

}  // namespace corvane::gui

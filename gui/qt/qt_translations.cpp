#include "qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace corvane::gui {

bool InstallRussianQtTranslations(QCoreApplication& application) {
  auto* translator = new QTranslator(&application);
  // qtbase_ru covers the widgets' stock texts; "qt_ru" would pull in every Qt module's file.
  if (!translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"),
                        QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  return QCoreApplication::installTranslator(translator);
}

}  // namespace corvane::gui

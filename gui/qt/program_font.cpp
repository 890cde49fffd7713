/*
 * Gives widgets one common font, made from the platform's general font at a fixed size.
 */
#include "program_font.h"

#include <QFontDatabase>

namespace corvane::gui {

QFont ProgramFont(bool bold) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(8);
  font.setBold(bold);
  return font;
}

}  // namespace corvane::gui

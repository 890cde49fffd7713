#include "qt_text.h"

#include "app/dialog_rules.h"
#include "platform/files.h"

namespace corvane::gui {

std::filesystem::path PathFromQString(const QString& text) {
  return PathFromUtf8(U8(text));
}

QString QStringFromPath(const std::filesystem::path& path) {
  return Q(PathToUtf8(path));
}

QString NameFilterFrom(std::string_view filter) {
  const FileFilter split = SplitFileFilter(filter);
  const QString description = Q(split.description);
  const QString patterns = Q(split.patterns).replace(';', ' ');
  // The description usually names the patterns already; the dialog takes them from there.
  if (description.contains('(' + patterns + ')')) return description;
  return description + " (" + patterns + ")";
}

}  // namespace corvane::gui

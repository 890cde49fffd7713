#include "qt_text.h"

#include "platform/files.h"

namespace corvane::gui {

std::filesystem::path PathFromQString(const QString& text) {
  return PathFromUtf8(U8(text));
}

QString QStringFromPath(const std::filesystem::path& path) {
  return Q(PathToUtf8(path));
}

QString NameFilterFrom(std::string_view filter) {
  const auto bar = filter.find('|');
  if (bar == std::string_view::npos) return Q(filter);
  const QString description = Q(filter.substr(0, bar));
  const QString patterns = Q(filter.substr(bar + 1)).replace(';', ' ');
  // The description usually names the patterns already; the dialog takes them from there.
  if (description.contains('(' + patterns + ')')) return description;
  return description + " (" + patterns + ")";
}

}  // namespace corvane::gui

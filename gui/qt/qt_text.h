#pragma once

#include <QString>
#include <filesystem>
#include <string>
#include <string_view>

namespace corvane::gui {

// The core's texts are UTF-8.
inline QString Q(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
inline std::string U8(const QString& text) {
  return text.toUtf8().toStdString();
}

std::filesystem::path PathFromQString(const QString& text);
QString QStringFromPath(const std::filesystem::path& path);

// A name filter of the form "Description|*.ext" as a file dialog filter "Description (*.ext)".
QString NameFilterFrom(std::string_view filter);

}  // namespace corvane::gui

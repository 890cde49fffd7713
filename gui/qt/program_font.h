#pragma once

#include <QFont>

namespace corvane::gui {

// The program's font: the platform's default sans-serif at 8 points, bold where the window
// asks for it. The window geometry is laid out for this size.
QFont ProgramFont(bool bold = false);

}  // namespace corvane::gui

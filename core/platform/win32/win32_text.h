#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace corvane::win32 {

// The core speaks UTF-8; Windows speaks UTF-16. Converting through the wide calls (never the
// ANSI code page) keeps Cyrillic names intact on every system locale.
std::wstring Widen(std::string_view text);
std::string Narrow(std::wstring_view text);

// The system's own description of an error code, in UTF-8, without the trailing full stop
// and line break Windows adds.
std::string SystemMessage(DWORD error);

}  // namespace corvane::win32

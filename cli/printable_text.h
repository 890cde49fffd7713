#pragma once

// Text from outside (sysfs attributes, registry values, file names) shown to a person: its
// control characters would ring the bell, move the cursor or recolour the terminal.
#include <string>
#include <string_view>

namespace corvane::cli {

// `text` with each control character written as \xNN: the bytes 0x00..0x1F and 0x7F, and the
// C1 controls U+0080..U+009F as the two bytes UTF-8 gives them ("\xc2\x9b"). Every other byte
// is kept, so that Russian and other UTF-8 text, and Windows paths, read as they are.
std::string PrintableText(std::string_view text);

}  // namespace corvane::cli

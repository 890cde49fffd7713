// Text from outside shown to a person: control characters escaped, everything else as it is.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "cli/printable_text.h"

namespace corvane::testing {
namespace {

TEST(PrintableTextTest, ControlCharactersAreEscapedAndTheRestKept) {
  const struct {
    std::string_view text;
    std::string_view shown;
  } cases[] = {
      {"Caldervonite Bootloader", "Caldervonite Bootloader"},
      {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
      {"bell\a", "bell\\x07"},
      {"two\nlines\r", "two\\x0alines\\x0d"},
      {std::string_view("nul\0x", 5), "nul\\x00x"},
      {"del\x7f", "del\\x7f"},
      {"csi \xc2\x9b"
       "31m",
       "csi \\xc2\\x9b31m"},                         // U+009B, a C1 control
      {"Загрузчик № 1 — ok", "Загрузчик № 1 — ok"},  // UTF-8 text stays
      {"C:\\backups\\2017.nast", "C:\\backups\\2017.nast"},
      {"\xc2", "\xc2"},  // a cut sequence is no control
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.shown));
    EXPECT_EQ(cli::PrintableText(c.text), c.shown);
  }
}

}  // namespace
}  // namespace corvane::testing

/*
 * Checks how the [Ports] section of an ini text becomes a map from port numbers to device paths,
 * and that loading a missing file leaves the port table without overrides.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app/port_settings.h"
#include "platform/port_table.h"

namespace corvane::testing {
namespace {

// Passes the characters as a view of bytes, without a copy; text outlives the call, and the map
// returned owns its strings.
std::map<int, std::string> Read(const std::string& text) {
  return ReadPortSettings({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

TEST(PortSettingsTest, TheSectionMapsNumbersInTheRangeToTheirPaths) {
  struct Case {
    const char* what;
    std::string ini;
    std::map<int, std::string> ports;
  };
  // Keys are compared by the number they name, so "COM2" and "2" are the same port and the second
  // replaces the first. A bad line is dropped alone: COM6 is still read after five unusable ones.
  const Case cases[] = {
      {"none", "", {}},
      {"names and plain numbers, any case",
       "[Ports]\r\nCOM3=/dev/ttyS0\r\ncom4 = /tmp/link \r\n7=/dev/ttyUSB9\r\n",
       {{3, "/dev/ttyS0"}, {4, "/tmp/link"}, {7, "/dev/ttyUSB9"}}},
      {"section name in another case", "[ports]\nCOM1=/a\n", {{1, "/a"}}},
      {"outside COM1..COM256, not a port, empty path",
       "[Ports]\nCOM0=/a\nCOM257=/b\nLPT1=/c\nCOMX=/d\nCOM5=\nCOM6=/f\n",
       {{6, "/f"}}},
      // Windows numbers USB serial devices far above the probed table.
      {"above the table", "[Ports]\nCOM33=/b\nCOM256=/c\n", {{33, "/b"}, {256, "/c"}}},
      {"the same number twice: the later key",
       "[Ports]\nCOM2=/first\n2=/second\n",
       {{2, "/second"}}},
      {"other sections are not ports",
       "[Common]\nCOM1=/x\n[Ports]\nCOM2=/y\n[Other]\nCOM3=/z\n",
       {{2, "/y"}}},
      {"comments and stray lines", "; COM1=/x\n[Ports]\n;COM2=/y\njunk\nCOM9=/z\n", {{9, "/z"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Whole maps are compared, so a port too many fails as well as one missing.
    EXPECT_EQ(Read(c.ini), c.ports);
  }
}

TEST(PortSettingsTest, AMissingFileMapsNothing) {
  PortTable table;
  LoadPortTable("no-such-dir/none.ini", table);
  EXPECT_TRUE(table.Overrides().empty());
}

}  // namespace
}  // namespace corvane::testing

#include "base/format.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(FormatValues, PutsEachValueInItsPlaceOnce) {
  struct Case {
    const char* pattern;
    std::initializer_list<std::string_view> values;
    const char* expected;
  };
  const Case cases[] = {
      {"file %1, device %2", {"type 1", "type 2"}, "file type 1, device type 2"},
      // A translation may put the values in another order.
      {"device %2, file %1", {"a", "b"}, "device b, file a"},
      // A value that holds a placeholder (a file name) is not read as one.
      {"%1 and %2", {"%2.nast", "x"}, "%2.nast and x"},
      {"100%", {}, "100%"},
      {"%3 stays", {"a"}, "%3 stays"},
      {"%1%1", {"ab"}, "abab"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatValues(c.pattern, c.values), c.expected) << c.pattern;
  }
}

}  // namespace
}  // namespace corvane

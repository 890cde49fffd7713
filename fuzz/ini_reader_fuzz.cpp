// The ini file's text as any bytes: reading never fails on its contents, a value set is the
// value read back afterwards with every other key of the file as it was, and the text written
// out reads back as the same text.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "app/ini_file.h"
#include "app/ini_text.h"
#include "app/port_settings.h"
#include "fuzz_check.h"
#include "platform/port_table.h"

using namespace corvane;

namespace {

const char* const kSections[] = {"MainWindow", "Common", "RS232", "Ports", ""};
const char* const kKeys[] = {"Left", "State", "Auto", "Port", "COM5", ""};

// The rules are about lines, sections and keys, which a few hundred bytes hold in every
// arrangement (the program's own ini file among them). libFuzzer counts each new number of
// loop turns as new coverage and so grows its inputs towards thousands of lines; each line
// costs about a microsecond here under the sanitizers, since every input is read twice,
// written out twice and looked through seven times. A longer input is read as its first
// kMaxInput bytes; long files are a unit test's case.
constexpr size_t kMaxInput = 256;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size = std::min(size, kMaxInput);
  IniText ini(std::span(data, size));

  // Reads by names the input picks, so that every name meets every kind of file over time.
  const uint8_t pick = size > 0 ? data[size - 1] : 0;
  const char* section = kSections[pick % 5];
  const char* key = kKeys[(pick / 5) % 6];
  const std::optional<std::string> read = ini.Value(section, key);
  const std::vector<std::string> keys = ini.Keys(section);
  // A key that has a value is one of its section's keys.
  FUZZ_CHECK(!read || std::any_of(keys.begin(), keys.end(), [&](const std::string& k) {
    return std::equal(k.begin(), k.end(), key, key + std::char_traits<char>::length(key),
                      [](char a, char b) {
                        return std::tolower(static_cast<unsigned char>(a)) ==
                               std::tolower(static_cast<unsigned char>(b));
                      });
  }));

  // The input's own text as a number: a number taken is the one written out again.
  std::string text(reinterpret_cast<const char*>(data), std::min<size_t>(size, 24));
  int32_t number = 0;
  if (IniFile::ParseInteger(text, number)) {
    int32_t again = 0;
    FUZZ_CHECK(IniFile::ParseInteger(std::to_string(number), again) && again == number);
  }

  // The port mapping takes the numbers Windows gives, COM1..COM256, with a path, nothing else.
  for (const auto& [port, path] : ReadPortSettings(std::span(data, size))) {
    FUZZ_CHECK(port >= 1 && port <= PortTable::kHighestPort && !path.empty());
  }

  // What is written out reads back as the same text.
  const std::string out = ini.Text();
  const IniText reread(std::span(reinterpret_cast<const uint8_t*>(out.data()), out.size()));
  FUZZ_CHECK(reread.Text() == out);
  FUZZ_CHECK(reread.Value(section, key) == read);

  if (size == 0) return 0;
  const std::string written = kSections[data[0] % 4];
  const std::string writtenKey = kKeys[(data[0] >> 2) % 5];
  const std::string other = kKeys[((data[0] >> 2) + 1) % 5];
  const std::optional<std::string> otherBefore = ini.Value(written, other);
  const std::string value = std::to_string(static_cast<int32_t>(size * 2654435761u));
  ini.Set(written, writtenKey, value);
  FUZZ_CHECK(ini.Value(written, writtenKey) == value);
  FUZZ_CHECK(ini.Value(written, other) == otherBefore);
  return 0;
}

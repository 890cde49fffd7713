/*
 * Builds gettext .mo files in memory and checks that MessageCatalogue finds translations in them,
 * or refuses them. MoFile lays out the entries through PutWord in the byte order asked for, and
 * both tests feed its result to Load. The lookup test then asks Find for texts that are present,
 * absent or empty. The damage test spoils a sound little-endian file at one place per case and
 * expects the catalogue to end up empty.
 */
#include "platform/message_catalogue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace corvane {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// Overwrites four existing bytes, so the string must already reach at + 4. Little-endian shifts
// run 0, 8, 16, 24, which puts 0x950412de down as de 12 04 95; big-endian runs them the other way.
void PutWord(std::string& bytes, size_t at, uint32_t value, bool bigEndian) {
  for (int i = 0; i < 4; ++i) {
    const int shift = bigEndian ? 24 - 8 * i : 8 * i;
    bytes[at + static_cast<size_t>(i)] = static_cast<char>((value >> shift) & 0xFF);
  }
}

// A .mo file as msgfmt lays it out: the header, the table of English texts, the table of
// translations (length and offset of each), then the texts, each ended by a NUL byte. The
// entries are given sorted, as msgfmt sorts them.
std::string MoFile(const Entries& entries, bool bigEndian = false) {
  const size_t count = entries.size();
  const size_t originals = 28;
  const size_t translations = originals + 8 * count;
  // Both tables are allocated before any text is appended, because PutWord does not grow the
  // string. The header words at 20 and 24, which describe the optional hash table, stay zero. With
  // the five entries of kEntries the translations table starts at 68 and the texts at 108.
  std::string bytes(translations + 8 * count, '\0');
  PutWord(bytes, 0, 0x950412de, bigEndian);
  PutWord(bytes, 4, 0, bigEndian);
  PutWord(bytes, 8, static_cast<uint32_t>(count), bigEndian);
  PutWord(bytes, 12, static_cast<uint32_t>(originals), bigEndian);
  PutWord(bytes, 16, static_cast<uint32_t>(translations), bigEndian);
  const auto add = [&](size_t entry, const std::string& text) {
    PutWord(bytes, entry, static_cast<uint32_t>(text.size()), bigEndian);
    // The offset is the current end of the file, so it has to be taken before the text is
    // appended. The length written above leaves out the closing NUL.
    PutWord(bytes, entry + 4, static_cast<uint32_t>(bytes.size()), bigEndian);
    bytes += text;
    bytes.push_back('\0');
  };
  for (size_t i = 0; i < count; ++i) add(originals + 8 * i, entries[i].first);
  for (size_t i = 0; i < count; ++i) add(translations + 8 * i, entries[i].second);
  return bytes;
}

// The damage cases count on this order: "Options" is entry 1, so its table record starts at 28 +
// 8. A text with plural forms holds NUL bytes inside, so its length is passed explicitly;
// otherwise the string would end at the first NUL. For the English that is 8 + 1 + 8 = 17.
const Entries kEntries = {
    {"", "Content-Type: text/plain; charset=UTF-8\n"},
    {"Options", "Параметры"},
    {"The following argument was not expected: %1", "Лишний аргумент: %1"},
    {"not translated yet", ""},
    {std::string("one file\0%1 files", 17), std::string("%1 файл\0%1 файла\0%1 файлов", 37)},
};

TEST(MessageCatalogue, FindsEachTranslationByItsEnglishInEitherByteOrder) {
  for (const bool bigEndian : {false, true}) {
    SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
    MessageCatalogue catalogue;
    ASSERT_TRUE(catalogue.Load(MoFile(kEntries, bigEndian)));
    struct Case {
      const char* english;
      const char* expected;  // nullptr: no translation, the English stays
    };
    const Case cases[] = {
        {"Options", "Параметры"},
        {"The following argument was not expected: %1", "Лишний аргумент: %1"},
        // The header is the empty text's "translation", never a text's.
        {"", nullptr},
        // An empty translation is no translation.
        {"not translated yet", nullptr},
        // A text with plural forms is found by its singular and gives the first form.
        {"one file", "%1 файл"},
        {"Option", nullptr},
        {"Options ", nullptr},
    };
    for (const Case& c : cases) {
      const char* found = catalogue.Find(c.english);
      if (c.expected) {
        ASSERT_NE(found, nullptr) << c.english;
        EXPECT_STREQ(found, c.expected) << c.english;
      } else {
        EXPECT_EQ(found, nullptr) << c.english;
      }
    }
  }
}

TEST(MessageCatalogue, RefusesADamagedFileWholeAndKeepsNothingOfIt) {
  const std::string good = MoFile(kEntries);
  struct Case {
    const char* what;
    std::function<std::string()> bytes;
  };
  // The returned function copies at and value, since they are gone by the time it runs, but refers
  // to good, which lives as long as the cases.
  const auto changed = [&good](size_t at, char value) {
    return [&good, at, value] {
      std::string bytes = good;
      bytes[at] = value;
      return bytes;
    };
  };
  // Words are little-endian here, so the byte at the highest address is the most significant: 0x7F
  // at 15 turns the table offset 28 into 0x7F00001C. Byte 6 lies in the upper half of the revision
  // word, which holds the major number. A count of 1000 would need 8000 bytes for each table, far
  // more than the file has.
  const Case cases[] = {
      {"no bytes", [] { return std::string(); }},
      {"shorter than the header", [&good] { return good.substr(0, 19); }},
      {"another magic number", changed(0, '\x00')},
      {"a later major revision", changed(6, '\x01')},
      {"the English table past the end", changed(15, '\x7F')},
      {"the translations table past the end", changed(19, '\x7F')},
      {"a count larger than the tables",
       [&good] {
         std::string bytes = good;
         PutWord(bytes, 8, 1000, false);
         return bytes;
       }},
      {"a text's offset past the end", changed(28 + 8 + 7, '\x7F')},
      {"a text's length past the end", changed(28 + 8 + 3, '\x7F')},
      {"a text not ended by NUL",
       [&good] {
         std::string bytes = good;
         bytes.back() = 'x';
         return bytes;
       }},
      {"cut off in the last text", [&good] { return good.substr(0, good.size() - 3); }},
  };
  for (const Case& c : cases) {
    MessageCatalogue catalogue;
    // A sound file is loaded first, so that the checks below show the failed Load dropping the
    // earlier entries too, not just adding none.
    ASSERT_TRUE(catalogue.Load(good));
    EXPECT_FALSE(catalogue.Load(c.bytes())) << c.what;
    EXPECT_TRUE(catalogue.Empty()) << c.what;
    EXPECT_EQ(catalogue.Find("Options"), nullptr) << c.what;
  }
}

}  // namespace
}  // namespace corvane

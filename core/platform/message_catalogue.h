#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

namespace corvane {

// The translations of a compiled gettext catalogue (a .mo file), for the systems whose C library
// has no gettext (Windows). Only what the programs use is read: each text's translation, found
// by its English; plural forms and contexts are not.
class MessageCatalogue {
 public:
  MessageCatalogue() = default;
  MessageCatalogue(const MessageCatalogue&) = delete;
  MessageCatalogue& operator=(const MessageCatalogue&) = delete;

  // Takes the catalogue from the bytes of a .mo file. A file that is damaged anywhere (a wrong
  // magic number, a table or text past its end, a text not ended where its length says) leaves
  // the catalogue empty and returns false: a half-read catalogue could give a text of another.
  bool Load(std::string_view bytes);

  // The translation of `english`, or nullptr when the catalogue has none (or an empty one). The
  // text stays valid as long as the catalogue does.
  const char* Find(std::string_view english) const;

  bool Empty() const { return translations_.empty(); }

 private:
  std::string bytes_;
  std::unordered_map<std::string_view, const char*> translations_;
};

}  // namespace corvane

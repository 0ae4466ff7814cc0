// Typefaces matched to installed font files through fontconfig.
//
// FontMatcher::start: loads fontconfig's configuration and counts the scalable fonts
// FontMatcher::match: the installed scalable font that stands for a typeface, if any, kept
// FontMatcher::closest: the scalable font fontconfig offers for a name, whatever its family
// FontMatcher::covering: the font that draws a character a family lacks, as fontconfig ranks them
// same_family: family names compared as fontconfig compares them
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace emap::platform {

struct FontFile {
  std::string path;
  int index = 0;       // of the face within the file
  std::string family;  // the font's first family name
};

// Blanks and the case of ASCII letters are ignored.
bool same_family(std::string_view a, std::string_view b);

class FontMatcher {
 public:
  FontMatcher() = default;
  ~FontMatcher();
  FontMatcher(const FontMatcher&) = delete;
  FontMatcher& operator=(const FontMatcher&) = delete;

  // False when fontconfig cannot load its configuration; nothing then matches.
  bool start();

  // The number of scalable fonts fontconfig lists.
  int installed() const { return installed_; }

  // The installed scalable font that fontconfig matches to `typeface`, when it is a match:
  // fontconfig always offers some font, so the offer counts only when its family is the
  // typeface itself or one of the families that the configuration's rules put in front of the
  // typeface's request (aliases and metric-compatible faces, the generic class the typeface
  // belongs to), not one of those that close the request of any unknown name. A typeface that is
  // itself one of those (sans-serif, or a face the sans-serif class lists) takes what they
  // offer. Each typeface is matched once.
  const std::optional<FontFile>& match(const std::string& typeface);

  // Any scalable font fontconfig offers for `name`.
  std::optional<FontFile> closest(const std::string& name) const;

  // The first scalable font, in the order fontconfig ranks the installed fonts for `family`, that
  // has a glyph for `character` and is not `except` (the family's own file); none when no font
  // has one. The ranking is made once per family.
  std::optional<FontFile> covering(const std::string& family, char32_t character,
                                   const FontFile& except);

 private:
  std::optional<FontFile> offer(const std::string& typeface, bool any_family) const;

  int installed_ = 0;
  std::vector<std::string> unknown_families_;  // what the rules give a name no font has
  std::unordered_map<std::string, std::optional<FontFile>> by_typeface_;
  std::unordered_map<std::string, void*> ranked_;  // FcFontSet of every font, by family
};

}  // namespace emap::platform

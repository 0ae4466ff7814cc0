// Typefaces matched to installed font files through fontconfig.
//
// FontMatcher::use_cache: takes the matches of an earlier run, when nothing they depend on changed
// FontMatcher::start: loads fontconfig and its configuration and counts the scalable fonts
// FontMatcher::installed: the number of scalable fonts
// FontMatcher::match: the installed scalable font that stands for a typeface, if any, kept
// FontMatcher::closest: the scalable font fontconfig offers for a name, whatever its family
// FontMatcher::covering: the font that draws a character a family lacks, as fontconfig ranks them
// FontMatcher::save_cache: records this run's matches for the next run
// same_family: family names compared as fontconfig compares them
//
// A matcher given a cache (platform/font_cache.hpp) that holds answers what it records without
// fontconfig; anything else it is asked (a typeface not recorded, the fonts that cover a
// character) starts fontconfig then, so the answers are the same with or without the cache.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/font_cache.hpp"
#include "platform/font_file.hpp"

namespace emap::platform {

// Blanks and the case of ASCII letters are ignored.
bool same_family(std::string_view a, std::string_view b);

class FontMatcher {
 public:
  FontMatcher() = default;
  ~FontMatcher();
  FontMatcher(const FontMatcher&) = delete;
  FontMatcher& operator=(const FontMatcher&) = delete;

  // Takes the matches recorded in `cache_file` when the record is whole and nothing it depends on
  // has changed; true then. Later matches go to the same file (save_cache). Neither is done when
  // fontconfig is asked to report what it does (FC_DEBUG), nor for an empty name.
  bool use_cache(std::string cache_file);

  // Loads fontconfig and its configuration, once; every call below that the cache does not
  // answer does it first. False when the library cannot be loaded (why: unloadable()). When
  // fontconfig cannot load its configuration nothing matches.
  bool start();
  const std::string& unloadable() const { return unloadable_; }

  // The number of scalable fonts fontconfig lists.
  int installed();

  // The installed scalable font that fontconfig matches to `typeface`, when it is a match:
  // fontconfig always offers some font, so the offer counts only when its family is the
  // typeface itself or one of the families that the configuration's rules put in front of the
  // typeface's request (aliases and metric-compatible faces, the generic class the typeface
  // belongs to), not one of those that close the request of any unknown name. A typeface that is
  // itself one of those (sans-serif, or a face the sans-serif class lists) takes what they
  // offer. Each typeface is matched once.
  const std::optional<FontFile>& match(const std::string& typeface);

  // Any scalable font fontconfig offers for `name`, once per name.
  std::optional<FontFile> closest(const std::string& name);

  // The first scalable font, in the order fontconfig ranks the installed fonts for `family`, that
  // has a glyph for `character` and is not `except` (the family's own file); none when no font
  // has one. The ranking is made once per family.
  std::optional<FontFile> covering(const std::string& family, char32_t character,
                                   const FontFile& except);

  // Writes the cache when this run matched through fontconfig what the cache did not hold
  // (silently not, when it cannot be written).
  void save_cache();

 private:
  std::optional<FontFile> offer(const std::string& typeface, bool any_family) const;
  // The answer kept in `answers` for `name`, else offer's, kept there.
  const std::optional<FontFile>& remembered(
      std::unordered_map<std::string, std::optional<FontFile>>& answers, const std::string& name,
      bool any_family);
  void note_match(const std::optional<FontFile>& file);  // a match made through fontconfig

  bool started_ = false;     // start was called
  bool configured_ = false;  // fontconfig loaded its configuration
  std::string unloadable_;
  std::string cache_file_;
  bool cache_held_ = false;   // use_cache took the record
  bool cache_stale_ = false;  // this run matched what the record lacks
  int cached_installed_ = 0;
  std::vector<std::string> environment_;  // what fontconfig read when it started
  std::vector<FileState> configuration_;  // its files and folders then, and its library's
  std::unordered_map<std::string, FileState> font_states_;  // of each font file matched
  std::unordered_map<std::string, std::optional<FontFile>> closest_;
  int installed_ = 0;
  std::vector<std::string> unknown_families_;  // what the rules give a name no font has
  std::unordered_map<std::string, std::optional<FontFile>> by_typeface_;
  std::unordered_map<std::string, void*> ranked_;  // FcFontSet of every font, by family
};

}  // namespace emap::platform

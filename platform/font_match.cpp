// FontMatcher: fontconfig's request for a family, its offer, and whether the offer is a match;
// the matches kept in the cache with the files and folders fontconfig read
#include "platform/font_match.hpp"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "platform/font_libraries.hpp"

namespace emap::platform {

namespace {

// A family no font or rule knows: what fontconfig gives it is what it gives any unknown name.
constexpr const char* unknown_family = "emap probe: no such family";

// Lets a unique_ptr free a fontconfig pattern with FcPatternDestroy, so every early return in
// requested_pattern, offer and start releases the patterns made on the way.
struct PatternDeleter {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

// The view points into fontconfig's own storage and lasts only as long as the pattern or list it
// came from; callers copy it into a std::string before that goes.
std::string_view text_of(const FcChar8* text) {
  return reinterpret_cast<const char*>(text);
}

// A request for `family` after the configuration's rules and fontconfig's defaults filled it in.
Pattern requested_pattern(const std::string& family) {
  Pattern pattern(FcPatternCreate());
  // A pattern that could not be made comes back null, and each caller then answers with nothing.
  if (!pattern) return pattern;
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
  // The configuration's rules run before the defaults, the order fontconfig's matching expects;
  // the rules append aliases and generic families after the asked name, which families_of then
  // reads.
  FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  return pattern;
}

std::vector<std::string> families_of(const FcPattern* pattern) {
  std::vector<std::string> families;
  FcChar8* family = nullptr;
  // Family values are read by index from 0 until fontconfig reports none at that index, so they
  // keep their order in the pattern.
  for (int k = 0; FcPatternGetString(pattern, FC_FAMILY, k, &family) == FcResultMatch; ++k) {
    families.emplace_back(text_of(family));
  }
  return families;
}

int count_scalable_fonts() {
  // Only the system font set is counted, and only fonts whose scalable property is present and
  // true; without a loaded configuration the set is null and the count is 0.
  const FcFontSet* set = FcConfigGetFonts(nullptr, FcSetSystem);
  if (set == nullptr) return 0;
  int count = 0;
  for (int k = 0; k < set->nfont; ++k) {
    FcBool scalable = FcFalse;
    if (FcPatternGetBool(set->fonts[k], FC_SCALABLE, 0, &scalable) == FcResultMatch && scalable) {
      ++count;
    }
  }
  return count;
}

// A record of more matches than this is not grown: the pages ask for a handful of typefaces.
constexpr std::size_t most_cached_matches = 256;

// Consumes and frees `list`, so each list from FcConfigGet* is passed here once. For configuration
// files the folder is added too: "/etc/fonts/fonts.conf" gives "/etc/fonts" and the file itself;
// "/x" gives only "/x", since a slash at 0 is not taken as a folder.
void add_paths(FcStrList* list, bool with_folders, std::vector<std::string>& paths) {
  if (list == nullptr) return;
  while (const FcChar8* item = FcStrListNext(list)) {
    std::string path(text_of(item));
    if (with_folders) {
      // A file added to or removed from the folder of a configuration file changes the folder.
      const std::size_t slash = path.rfind('/');
      if (slash != std::string::npos && slash > 0) paths.push_back(path.substr(0, slash));
    }
    paths.push_back(std::move(path));
  }
  FcStrListDone(list);
}

// What fontconfig's answers depend on, besides the environment: its configuration files and
// their folders, the folders of configuration and of fonts (each subfolder too) and of its
// caches, the per-user places its default configuration reads when they are made later, and the
// library itself with the loader's cache that finds it. Each as it is now.
std::vector<FileState> configuration_states() {
  std::vector<std::string> paths;
  add_paths(FcConfigGetConfigFiles(nullptr), true, paths);
  add_paths(FcConfigGetConfigDirs(nullptr), false, paths);
  add_paths(FcConfigGetFontDirs(nullptr), false, paths);
  add_paths(FcConfigGetCacheDirs(nullptr), false, paths);
  const char* home = std::getenv("HOME");
  const char* config_home = std::getenv("XDG_CONFIG_HOME");
  std::string user_config;
  // XDG_CONFIG_HOME counts only when it is absolute, as the XDG base directory specification
  // directs; otherwise HOME/.config is used.
  if (config_home != nullptr && config_home[0] == '/') {
    user_config = std::string(config_home) + "/fontconfig";
  } else if (home != nullptr && home[0] == '/') {
    user_config = std::string(home) + "/.config/fontconfig";
  }
  if (!user_config.empty()) {
    paths.push_back(user_config);
    paths.push_back(user_config + "/fonts.conf");
    paths.push_back(user_config + "/conf.d");
  }
  // The older per-user files under HOME are added whether or not XDG_CONFIG_HOME is set.
  if (home != nullptr && home[0] == '/') {
    paths.push_back(std::string(home) + "/.fonts.conf");
    paths.push_back(std::string(home) + "/.fonts.conf.d");
  }
  if (std::string library = fontconfig_library_file(); !library.empty()) {
    paths.push_back(std::move(library));
  }
  paths.emplace_back("/etc/ld.so.cache");
  // Sorting and dropping repeats leaves each path once, for example a folder holding two
  // configuration files, and gives the same order for the same paths.
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  std::vector<FileState> states;
  states.reserve(paths.size());
  for (const std::string& path : paths) states.push_back(file_state(path));
  return states;
}

// How many of the request's families, from the front, are specific to `typeface`: those before
// the tail it shares with the request of an unknown name.
std::size_t specific_families(const std::vector<std::string>& families,
                              const std::vector<std::string>& unknown_families,
                              const std::string& typeface) {
  const auto named = [&](const std::string& family) { return same_family(family, typeface); };
  // The unknown name's own family is skipped at index 0. When the typeface is listed after it, as
  // a generic class or one of its faces is, no tail is stripped and every family of the request
  // counts.
  const bool known_to_all =
      unknown_families.size() > 1 &&
      std::any_of(unknown_families.begin() + 1, unknown_families.end(), named);
  std::size_t specific = families.size();
  std::size_t common = unknown_families.size();
  // Strips the common tail from the back. Example: families ["Foo", "Bar", "serif", "Times"] and
  // unknown ["probe", "serif", "Times"] compare Times, then serif, then stop at Bar against probe,
  // giving 2. With no unknown families, nothing is stripped.
  while (!known_to_all && specific > 0 && common > 0 &&
         same_family(families[specific - 1], unknown_families[common - 1])) {
    --specific;
    --common;
  }
  return specific;
}

}  // namespace

bool same_family(std::string_view a, std::string_view b) {
  const auto folded = [](std::string_view name) {
    std::string text;
    for (const char c : name) {
      // Only ASCII capitals are folded and only ' ' is dropped; tabs and non-ASCII bytes compare
      // as they are, so "Times New Roman" equals "timesnewroman".
      if (c != ' ') text += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return text;
  };
  return folded(a) == folded(b);
}

FontMatcher::~FontMatcher() {
  for (auto& [family, set] : ranked_) {
    // Null sets are families whose sort failed; they are kept so the sort is not retried.
    if (set != nullptr) FcFontSetDestroy(static_cast<FcFontSet*>(set));
  }
}

bool FontMatcher::use_cache(std::string cache_file) {
  // Refused once started, since start takes the environment and configuration states only when a
  // cache file is already set.
  if (cache_file.empty() || started_ || std::getenv("FC_DEBUG") != nullptr) return false;
  // The file is kept even when the record is missing or rejected, so this run's matches still go
  // to it through save_cache.
  cache_file_ = std::move(cache_file);
  std::optional<FontMatches> record = read_font_matches(cache_file_);
  if (!record) return false;
  for (const FileState& state : record->files) {
    // Only regular-file states are kept; save_cache records a cached match only when its font file
    // is among them.
    if (state.kind == PathKind::file) font_states_.emplace(state.path, state);
  }
  for (CachedMatch& match : record->matches) {
    auto& answers = match.closest ? closest_ : by_typeface_;
    answers.emplace(std::move(match.name), std::move(match.file));
  }
  cached_installed_ = record->installed;
  cache_held_ = true;
  return true;
}

bool FontMatcher::start() {
  // Later calls repeat the first outcome. A configuration that failed to load still gives true,
  // with configured_ left false.
  if (started_) return unloadable_.empty();
  started_ = true;
  if (!load_fontconfig(unloadable_)) return false;
  if (!cache_file_.empty()) environment_ = font_environment();
  if (!FcInit()) return true;
  configured_ = true;
  installed_ = count_scalable_fonts();
  // A name no font has: the families the rules give it are the tail that specific_families strips
  // from every request.
  if (const Pattern probe = requested_pattern(unknown_family)) {
    unknown_families_ = families_of(probe.get());
  }
  if (!cache_file_.empty()) configuration_ = configuration_states();
  return true;
}

int FontMatcher::installed() {
  // The recorded count serves until fontconfig starts, for example for a match the cache lacked;
  // from then on the live count is used.
  if (cache_held_ && !started_) return cached_installed_;
  start();
  return installed_;
}

const std::optional<FontFile>& FontMatcher::remembered(
    std::unordered_map<std::string, std::optional<FontFile>>& answers, const std::string& name,
    bool any_family) {
  // Keys are the names as given, not folded, so "Arial" and "arial" are each matched once. A
  // failed start keeps nothing as the answer too, and the returned reference stays valid across
  // later inserts into the map.
  const auto known = answers.find(name);
  if (known != answers.end()) return known->second;
  std::optional<FontFile> file;
  if (start()) {
    file = offer(name, any_family);
    note_match(file);
  }
  return answers.emplace(name, std::move(file)).first->second;
}

const std::optional<FontFile>& FontMatcher::match(const std::string& typeface) {
  return remembered(by_typeface_, typeface, false);
}

std::optional<FontFile> FontMatcher::closest(const std::string& name) {
  return remembered(closest_, name, true);
}

void FontMatcher::note_match(const std::optional<FontFile>& file) {
  if (cache_file_.empty()) return;
  cache_stale_ = true;
  // try_emplace keeps the state first taken for a file, including one read from the cache.
  if (file) font_states_.try_emplace(file->path, file_state(file->path));
}

void FontMatcher::save_cache() {
  if (cache_file_.empty() || !cache_stale_ || !configured_) return;
  // Cleared before writing, so a second call, from prepare and then from the destructor, writes
  // again only after new matches.
  cache_stale_ = false;
  FontMatches record;
  record.installed = installed_;
  record.environment = environment_;
  record.files = configuration_;
  const auto add = [&](bool closest, const std::string& name, const std::optional<FontFile>& file) {
    // The cap counts both maps together, typefaces first; which entries fall past it follows the
    // maps' unordered iteration.
    if (record.matches.size() >= most_cached_matches) return;
    if (file) {
      // A font file that was not a regular file when matched is not recorded: the match stays
      // fontconfig's next time.
      const auto state = font_states_.find(file->path);
      if (state == font_states_.end() || state->second.kind != PathKind::file) return;
      // A font file is listed once, even when several names match it or it is already among the
      // configuration states.
      if (std::none_of(record.files.begin(), record.files.end(),
                       [&](const FileState& f) { return f.path == file->path; })) {
        record.files.push_back(state->second);
      }
    }
    // Matches that found nothing are recorded as well, so the next run need not ask fontconfig
    // about them.
    record.matches.push_back({closest, name, file});
  };
  for (const auto& [typeface, file] : by_typeface_) add(false, typeface, file);
  for (const auto& [name, file] : closest_) add(true, name, file);
  write_font_matches(cache_file_, record);
}

std::optional<FontFile> FontMatcher::offer(const std::string& typeface, bool any_family) const {
  const Pattern request = requested_pattern(typeface);
  if (!request) return std::nullopt;
  const std::vector<std::string> families = families_of(request.get());
  const std::size_t specific =
      any_family ? families.size() : specific_families(families, unknown_families_, typeface);
  FcResult result = FcResultNoMatch;
  // fontconfig offers its best font whenever any is installed, so whether the offer counts is
  // decided by the families below.
  const Pattern offered(FcFontMatch(nullptr, request.get(), &result));
  if (!offered) return std::nullopt;
  FcBool scalable = FcFalse;
  FcChar8* path = nullptr;
  if (FcPatternGetBool(offered.get(), FC_SCALABLE, 0, &scalable) != FcResultMatch || !scalable ||
      FcPatternGetString(offered.get(), FC_FILE, 0, &path) != FcResultMatch) {
    return std::nullopt;
  }
  FontFile file;
  file.path = text_of(path);
  // A font without an index value is taken as face 0 of its file.
  if (FcPatternGetInteger(offered.get(), FC_INDEX, 0, &file.index) != FcResultMatch) file.index = 0;
  FcChar8* family = nullptr;
  for (int k = 0; FcPatternGetString(offered.get(), FC_FAMILY, k, &family) == FcResultMatch; ++k) {
    // The recorded family is always the offer's first, whichever of its families made it a match.
    if (k == 0) file.family = text_of(family);
    if (any_family || same_family(text_of(family), typeface)) return file;
    // With families ["Foo", "Bar", "serif", "Times"] and specific 2, an offer of family "Bar" is
    // accepted; one of family "Times", from the shared tail, is refused.
    for (std::size_t f = 0; f < specific; ++f) {
      if (same_family(text_of(family), families[f])) return file;
    }
  }
  return std::nullopt;
}

std::optional<FontFile> FontMatcher::covering(const std::string& family, char32_t character,
                                              const FontFile& except) {
  auto ranked = ranked_.find(family);
  if (ranked == ranked_.end()) {
    FcFontSet* set = nullptr;
    if (!start()) return std::nullopt;
    if (const Pattern request = requested_pattern(family)) {
      FcResult result = FcResultNoMatch;
      // Without trimming, every font is kept in the ranking, so a character missing from the
      // closer fonts can still be found further down.
      set = FcFontSort(nullptr, request.get(), FcFalse, nullptr, &result);
    }
    // A failed sort is kept as null so it is not retried; a failed start returns before this line,
    // leaving the family unranked.
    ranked = ranked_.emplace(family, set).first;
  }
  const auto* set = static_cast<const FcFontSet*>(ranked->second);
  if (set == nullptr) return std::nullopt;
  for (int k = 0; k < set->nfont; ++k) {
    const FcPattern* font = set->fonts[k];
    FcCharSet* characters = nullptr;
    FcBool scalable = FcFalse;
    FcChar8* path = nullptr;
    if (FcPatternGetCharSet(font, FC_CHARSET, 0, &characters) != FcResultMatch ||
        !FcCharSetHasChar(characters, character) ||
        FcPatternGetBool(font, FC_SCALABLE, 0, &scalable) != FcResultMatch || !scalable ||
        FcPatternGetString(font, FC_FILE, 0, &path) != FcResultMatch) {
      continue;
    }
    FontFile file;
    file.path = text_of(path);
    if (FcPatternGetInteger(font, FC_INDEX, 0, &file.index) != FcResultMatch) file.index = 0;
    // The font's own face is skipped by path and face index, even when fontconfig ranks it as
    // covering the character.
    if (file.path == except.path && file.index == except.index) continue;
    FcChar8* name = nullptr;
    if (FcPatternGetString(font, FC_FAMILY, 0, &name) == FcResultMatch) file.family = text_of(name);
    return file;
  }
  return std::nullopt;
}

}  // namespace emap::platform

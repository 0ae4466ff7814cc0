// FontMatcher: fontconfig's request for a family, its offer, and whether the offer is a match
#include "platform/font_match.hpp"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <memory>

namespace emap::platform {

namespace {

// A family no font or rule knows: what fontconfig gives it is what it gives any unknown name.
constexpr const char* unknown_family = "emap probe: no such family";

struct PatternDeleter {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

std::string_view text_of(const FcChar8* text) {
  return reinterpret_cast<const char*>(text);
}

// A request for `family` after the configuration's rules and fontconfig's defaults filled it in.
Pattern requested_pattern(const std::string& family) {
  Pattern pattern(FcPatternCreate());
  if (!pattern) return pattern;
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  return pattern;
}

std::vector<std::string> families_of(const FcPattern* pattern) {
  std::vector<std::string> families;
  FcChar8* family = nullptr;
  for (int k = 0; FcPatternGetString(pattern, FC_FAMILY, k, &family) == FcResultMatch; ++k) {
    families.emplace_back(text_of(family));
  }
  return families;
}

int count_scalable_fonts() {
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

// How many of the request's families, from the front, are specific to `typeface`: those before
// the tail it shares with the request of an unknown name.
std::size_t specific_families(const std::vector<std::string>& families,
                              const std::vector<std::string>& unknown_families,
                              const std::string& typeface) {
  const auto named = [&](const std::string& family) { return same_family(family, typeface); };
  const bool known_to_all =
      unknown_families.size() > 1 &&
      std::any_of(unknown_families.begin() + 1, unknown_families.end(), named);
  std::size_t specific = families.size();
  std::size_t common = unknown_families.size();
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
      if (c != ' ') text += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return text;
  };
  return folded(a) == folded(b);
}

FontMatcher::~FontMatcher() {
  for (auto& [family, set] : ranked_) {
    if (set != nullptr) FcFontSetDestroy(static_cast<FcFontSet*>(set));
  }
}

bool FontMatcher::start() {
  if (!FcInit()) return false;
  installed_ = count_scalable_fonts();
  if (const Pattern probe = requested_pattern(unknown_family)) {
    unknown_families_ = families_of(probe.get());
  }
  return true;
}

const std::optional<FontFile>& FontMatcher::match(const std::string& typeface) {
  const auto known = by_typeface_.find(typeface);
  if (known != by_typeface_.end()) return known->second;
  return by_typeface_.emplace(typeface, offer(typeface, false)).first->second;
}

std::optional<FontFile> FontMatcher::closest(const std::string& name) const {
  return offer(name, true);
}

std::optional<FontFile> FontMatcher::offer(const std::string& typeface, bool any_family) const {
  const Pattern request = requested_pattern(typeface);
  if (!request) return std::nullopt;
  const std::vector<std::string> families = families_of(request.get());
  const std::size_t specific =
      any_family ? families.size() : specific_families(families, unknown_families_, typeface);
  FcResult result = FcResultNoMatch;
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
  if (FcPatternGetInteger(offered.get(), FC_INDEX, 0, &file.index) != FcResultMatch) file.index = 0;
  FcChar8* family = nullptr;
  for (int k = 0; FcPatternGetString(offered.get(), FC_FAMILY, k, &family) == FcResultMatch; ++k) {
    if (k == 0) file.family = text_of(family);
    if (any_family || same_family(text_of(family), typeface)) return file;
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
    if (const Pattern request = requested_pattern(family)) {
      FcResult result = FcResultNoMatch;
      set = FcFontSort(nullptr, request.get(), FcFalse, nullptr, &result);
    }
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
    if (file.path == except.path && file.index == except.index) continue;
    FcChar8* name = nullptr;
    if (FcPatternGetString(font, FC_FAMILY, 0, &name) == FcResultMatch) file.family = text_of(name);
    return file;
  }
  return std::nullopt;
}

}  // namespace emap::platform

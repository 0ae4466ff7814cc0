// map_kind, map_column and the parsers of the map options' values.
#include "pages/map_options.hpp"

#include <cctype>
#include <charconv>
#include <cmath>

namespace emap::pages {

namespace {

// Pairs a map name, written in lower case, with its column of MEASUREMENTS; map_column lowers only
// the typed name, so an upper-case letter here would never match.
struct MapName {
  std::string_view name;
  int column;
};

// Lookup compares lengths first, so "st0" can never match "st40" or "st280"; the names are unique,
// so the table's order does not change any result.
constexpr MapName map_names[] = {
    {"aqrst", measure::AQRST},  {"aqrs", measure::AQRS},    {"astt", measure::ASTT},
    {"st0", measure::ST_0},     {"st40", measure::ST_40},   {"st80", measure::ST_80},
    {"st120", measure::ST_120}, {"st160", measure::ST_160}, {"st200", measure::ST_200},
    {"st240", measure::ST_240}, {"st280", measure::ST_280}, {"r", measure::R},
};

// The whole text must be read: "5x" fails because from_chars stops at 'x'. A leading '+' and the
// empty text are refused. "inf" and "nan" are refused by the finiteness check.
bool parse_number(std::string_view text, float& value) {
  if (text.empty() || text.front() == '+') return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

// Calls take(name, value) for each item NAME=VALUE of a comma-separated list; stops at the
// first item take refuses or that has no '='.
template <class Take>
bool for_each_item(std::string_view list, std::string_view option, std::string& error,
                   Take&& take) {
  // Splits at each comma. An empty list or a trailing comma gives an empty item, which fails as
  // "is not MAP=VALUE". For example, "aqrst=5,st0=0.5" gives the items "aqrst=5" and "st0=0.5".
  for (std::size_t at = 0;;) {
    const std::size_t comma = list.find(',', at);
    // With no comma left, substr with npos takes the rest of the list.
    const std::string_view item =
        list.substr(at, comma == std::string_view::npos ? comma : comma - at);
    const std::size_t equals = item.find('=');
    // The name ends at the first '=', so "r=1=2" names r with the value "1=2", which the parsers
    // refuse. Column 0 marks an unknown name, so every real column must be 1 or more.
    const int column = equals == std::string_view::npos ? 0 : map_column(item.substr(0, equals));
    if (equals == std::string_view::npos) {
      error = std::string(option) + ": '" + std::string(item) + "' is not MAP=VALUE";
      return false;
    }
    if (column == 0) {
      error = std::string(option) + ": '" + std::string(item.substr(0, equals)) +
              "' is not a map (aqrst, aqrs, astt, st0, st40, ..., st280, r)";
      return false;
    }
    // Each take writes into the options as it goes, so the items before a refused one stay
    // applied.
    if (!take(column, item.substr(equals + 1))) {
      error = std::string(option) + ": '" + std::string(item) + "' has a wrong value";
      return false;
    }
    if (comma == std::string_view::npos) return true;
    at = comma + 1;
  }
}

}  // namespace

// Every column up to ASTT counts as an area map, R is its own kind, and every other column is an
// ST map.
MapKind map_kind(int column) {
  if (column == measure::R) return MapKind::r;
  return column <= measure::ASTT ? MapKind::area : MapKind::st;
}

// False as soon as any interval, fixed scale, level count, flag, bad lead or departure table is
// set; draw_pages then takes the styled path instead of MAP1.
bool MapOptions::plain() const {
  for (const float i : interval) {
    if (i != 0.0f) return false;
  }
  for (const auto& range : fixed_scale) {
    if (range) return false;
  }
  return levels == 0 && !colour && !extrema && !dashed_negative && !shared_scale &&
         bad_leads.none() && departure == nullptr;
}

// Only the typed name is lowered, per byte through unsigned char, so "ST40" finds ST_40.
int map_column(std::string_view name) {
  for (const MapName& map : map_names) {
    if (map.name.size() != name.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < name.size() && same; ++k) {
      same = std::tolower(static_cast<unsigned char>(name[k])) == map.name[k];
    }
    if (same) return map.column;
  }
  return 0;
}

// The negated comparison refuses 0, -0 and negatives; the value is stored at column - 1.
bool parse_interval_list(std::string_view list, MapOptions& options, std::string& error) {
  return for_each_item(list, "--interval", error, [&](int column, std::string_view text) {
    float value = 0.0f;
    if (!parse_number(text, value) || !(value > 0.0f)) return false;
    options.interval[static_cast<std::size_t>(column - 1)] = value;
    return true;
  });
}

// from_chars takes no '+' or blanks, and "3.5" fails because reading stops at '.'.
bool parse_levels(std::string_view text, MapOptions& options, std::string& error) {
  int n = 0;
  const auto [end, result] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || result != std::errc() || end != text.data() + text.size() || n < 2 ||
      n > 100) {
    error = "--levels wants a number from 2 to 100, not '" + std::string(text) + "'";
    return false;
  }
  options.levels = n;
  return true;
}

// "shared" counts only as the whole text; anything else is read as a list. For example, "st0=-1:2"
// fixes st0 to -1..2, while "5:5" fails because MIN must be below MAX.
bool parse_scale(std::string_view text, MapOptions& options, std::string& error) {
  if (text == "shared") {
    options.shared_scale = true;
    return true;
  }
  return for_each_item(text, "--scale", error, [&](int column, std::string_view range) {
    const std::size_t colon = range.find(':', 1);  // past a minus sign
    ValueRange fixed;
    if (colon == std::string_view::npos || !parse_number(range.substr(0, colon), fixed.min) ||
        !parse_number(range.substr(colon + 1), fixed.max) || !(fixed.min < fixed.max)) {
      return false;
    }
    options.fixed_scale[static_cast<std::size_t>(column - 1)] = fixed;
    return true;
  });
}

// Any other text fails, the empty text of a missing value included.
bool parse_negative(std::string_view text, MapOptions& options, std::string& error) {
  if (text == "dashed" || text == "solid") {
    options.dashed_negative = text == "dashed";
    return true;
  }
  error = "--negative wants dashed or solid, not '" + std::string(text) + "'";
  return false;
}

// A null value becomes empty text, so a value-taking option given none fails in its parser. The
// flag options ignore the value, and their assignment yields true.
bool take_map_option(std::string_view name, const char* value, MapOptions& options,
                     std::string& error) {
  const std::string_view text = value != nullptr ? value : "";
  if (name == "interval") return parse_interval_list(text, options, error);
  if (name == "levels") return parse_levels(text, options, error);
  if (name == "scale") return parse_scale(text, options, error);
  if (name == "negative") return parse_negative(text, options, error);
  if (name == "colour" || name == "color") return options.colour = true;
  if (name == "extrema") return options.extrema = true;
  error = "unknown map option --" + std::string(name);
  return false;
}

const char* const map_options_help =
    "  --interval MAP=VALUE,...  contour interval of a map in its report unit (maps: aqrst,\n"
    "                  aqrs, astt, st0, st40, ..., st280, r), e.g. aqrst=5,st0=0.5\n"
    "  --levels N      a round interval (1, 2 or 5 times a power of ten) giving about N\n"
    "                  levels between each map's minimum and maximum\n"
    "  --colour        colour bands between the levels (white at zero, blue below, red\n"
    "                  above) and a colour bar beside each map\n"
    "  --scale shared  the same levels and colours for the maps of one kind (areas, ST, R)\n"
    "                  over a recording's pages, in a batch run over all its recordings\n"
    "  --scale MAP=MIN:MAX,...  a map's levels and colours fixed to this range\n"
    "  --extrema       the maximum (+) and minimum (-) of each map marked at their leads\n"
    "  --negative dashed  negative levels dashed, the zero line solid and thicker\n";

}  // namespace emap::pages

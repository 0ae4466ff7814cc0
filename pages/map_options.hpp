// How the maps of the pages are drawn, beyond the plain pages: chosen contour levels, colour
// bands with a colour bar, one scale across maps, extrema, dashed negative levels, bad leads and
// departure maps. A default-constructed MapOptions draws the plain pages, byte for byte.
//
// MapOptions: every drawing choice of the twelve maps
// ValueRange: a map's value range in its report unit
// MapKind, map_kind: the kinds of map that share one scale: the areas, the ST maps, R
// map_column: the column of MEASUREMENTS of a map name (aqrst, aqrs, astt, st0..st280, r)
// parse_interval_list, parse_levels, parse_scale, parse_negative: the option values
// take_map_option: one map option of the command line by its long name
// map_option_names: the long names take_map_option takes
// map_options_help: the lines of --help that describe them
#pragma once

#include <array>
#include <bitset>
#include <optional>
#include <string>
#include <string_view>

#include "measure/measurements.hpp"

namespace emap::pages {

// A map's lowest and highest value, in its report unit (the unit of its grid and report:
// 1/10000 of a microvolt-ms area, or 0.1 mV).
struct ValueRange {
  float min = 0.0f;
  float max = 0.0f;
};

enum class MapKind { area = 0, st = 1, r = 2 };
inline constexpr int map_kind_count = 3;

// The kind of the map of column `column` (a measure::Map).
MapKind map_kind(int column);

struct MapOptions {
  // --interval MAP=VALUE: a map's contour interval in its report unit, by its column of
  // MEASUREMENTS (index column - 1); 0: --levels, else the page's own interval.
  std::array<float, measure::map_count> interval{};
  // --levels N: a round interval (1, 2 or 5 times a power of ten) giving about N levels
  // between the map's minimum and maximum (or its scale's); 0: the page's own intervals.
  int levels = 0;
  bool colour = false;           // --colour: filled bands between the levels, and a colour bar
  bool extrema = false;          // --extrema: the maximum and minimum of each map marked
  bool dashed_negative = false;  // --negative dashed: negative levels dashed, zero thicker
  // --scale shared: the maps of one kind share their levels and colours: over the pages of a
  // recording, or over `shared_range` when it is set (a batch run's first pass over all of its
  // recordings).
  bool shared_scale = false;
  std::array<std::optional<ValueRange>, map_kind_count> shared_range;
  // --scale MAP=MIN:MAX: a map's levels and colours fixed to this range, by column - 1.
  std::array<std::optional<ValueRange>, measure::map_count> fixed_scale;

  // Lead k (1..60) at bit k - 1: marked on every map with a small cross; its value was already
  // replaced by the caller.
  std::bitset<60> bad_leads;
  // When set, each map is drawn from these values instead: (value - mean) / SD per lead and map,
  // in SD units; levels every 1 SD; with colour only the bands beyond +-2 SD. The console report
  // stays that of the measured values.
  const measure::Measurements* departure = nullptr;

  // Whether these are the plain pages' options (nothing asked for).
  bool plain() const;
};

// The column of MEASUREMENTS a map name stands for, as the report labels the maps (aqrst, aqrs,
// astt, st0, st40, ..., st280, r; any case), or 0.
int map_column(std::string_view name);

// The option values; each returns false with `error` set to a message that names the bad item.
// "MAP=VALUE,..." with VALUE > 0.
bool parse_interval_list(std::string_view list, MapOptions& options, std::string& error);
// "N" with 2 <= N <= 100.
bool parse_levels(std::string_view text, MapOptions& options, std::string& error);
// "shared", or "MAP=MIN:MAX,..." with MIN < MAX.
bool parse_scale(std::string_view text, MapOptions& options, std::string& error);
// "dashed" (or "solid", the plain pages' lines).
bool parse_negative(std::string_view text, MapOptions& options, std::string& error);

// Takes the map option --NAME (interval, levels, colour, scale, extrema, negative) with its
// value (null for an option without one). False with `error` set when the value is wrong or
// NAME is none of them.
bool take_map_option(std::string_view name, const char* value, MapOptions& options,
                     std::string& error);

// The long names of the map options, in the order of the commands' option rows, and whether each
// takes a value.
struct MapOptionName {
  const char* name;
  bool takes_value;
};
inline constexpr MapOptionName map_option_names[] = {
    {"interval", true}, {"levels", true}, {"scale", true},    {"negative", true},
    {"colour", false},  {"color", false}, {"extrema", false},
};

// The map options' lines of --help, each starting "  --".
extern const char* const map_options_help;

}  // namespace emap::pages

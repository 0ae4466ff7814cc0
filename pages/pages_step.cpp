// draw_map_pages: headings, red titles and three maps a page, then the page's bitmap
// fill_map_grid: one measurement map laid out on the polar grid
#include "pages/pages_step.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "emapsub2/map1.hpp"
#include "emapsub2/page_fonts.hpp"
#include "emapsub2/plot.hpp"
#include "platform/png.hpp"
#include "platform/saturate.hpp"
#include "platform/vector_page.hpp"

namespace emap::pages {

namespace {

using emapsub2::CHA;
using emapsub2::PABS;
using emapsub2::PDOWN;
using emapsub2::PUP;

// Areas are shown in 1/10000 of their microvolt-ms, potentials and R in 0.1 mV.
constexpr float area_divisor = 10000.0f;
constexpr float potential_divisor = 100.0f;

struct MapOnPage {
  int column;  // of MEASUREMENTS
  float divisor;
  std::string_view label;    // the console line before the map's report
  float interval;            // contour interval in grid units
  std::string_view title;    // red, above the map
  std::int16_t title_count;  // characters of the title CHA is given
};

struct Page {
  std::int16_t unit;
  platform::Text<33> input::Recording::*bitmap;
  bool date_line;
  MapOnPage maps[3];
};

const Page pages[] = {
    {12,
     &input::Recording::AREA_BMP_PATH,
     true,
     {{measure::AQRST, area_divisor, "aqrst ", 20, "AQRST", 10},
      {measure::AQRS, area_divisor, "aqrs", 20, "AQRS", 10},
      {measure::ASTT, area_divisor, "astt", 20, " ASTT", 6}}},
    {13,
     &input::Recording::ST1_BMP_PATH,
     false,
     {{measure::ST_0, potential_divisor, "ST-0(0.1mV) ", 10, "ST-0(0.1mV)", 12},
      {measure::ST_40, potential_divisor, "ST-40(0.1mV)", 10, "ST-40(0.1mV)", 12},
      {measure::ST_80, potential_divisor, "ST-80(0.1mV)", 10, "ST-80(0.1mV)", 12}}},
    {14,
     &input::Recording::ST2_BMP_PATH,
     false,
     {{measure::ST_120, potential_divisor, "ST-120(0.1mV) ", 10, "ST-120(0.1mV)", 13},
      {measure::ST_160, potential_divisor, "ST-160(0.1mV)", 10, "ST-160(0.1mV)", 13},
      {measure::ST_200, potential_divisor, "ST-200(0.1mV)", 10, "ST-200(0.1mV)", 13}}},
    {15,
     &input::Recording::ST3_BMP_PATH,
     false,
     {{measure::ST_240, potential_divisor, "ST-240(0.1mV) ", 10, "ST-240(0.1mV)", 13},
      {measure::ST_280, potential_divisor, "ST-280(0.1mV)", 10, "ST-280(0.1mV)", 13},
      {measure::R, potential_divisor, "R(0.1mV)", 50, "R(0.1mV)", 12}}},
};

// Map centres and title places, map by map: the middle map stands 200 pixels lower, each title
// 230 pixels above its map's centre.
constexpr std::int16_t centre_x[3] = {200, 500, 800};
constexpr std::int16_t centre_y[3] = {250, 450, 250};

// The current page in every format of `formats` but PDF: its BMP at `bmp_file`, the others beside
// it. Returns how many files could not be saved.
int save_page(platform::Surface& surface, const PageFormats& formats, const std::string& bmp_file) {
  constexpr platform::PageRect saved;  // the page as its BMP file shows it
  int not_saved = 0;
  if (formats.bmp) {
    not_saved +=
        platform::SAVE_PAGE_IMAGE(surface, bmp_file, saved.x1, saved.y1, saved.x2, saved.y2) != 0;
  } else if (surface.display != nullptr) {
    surface.display->page_complete(*surface.current);
  }
  std::vector<std::uint8_t>& bytes = surface.bmp_bytes;
  const auto text = [&bytes] {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  };
  if (formats.png) {
    const std::string file = format_file(bmp_file, ".png");
    std::string reason;
    if (platform::encode_png(surface.current->image, saved.x1, saved.y1, saved.x2, saved.y2, bytes,
                             reason)) {
      not_saved += platform::save_page_file(surface, file, text()) != 0;
    } else {
      not_saved += platform::warn_page_not_saved(file, reason) != 0;
    }
  }
  if (formats.svg) {
    platform::encode_svg(*surface.current->vector, surface.fonts, saved, bytes);
    not_saved += platform::save_page_file(surface, format_file(bmp_file, ".svg"), text()) != 0;
  }
  return not_saved;
}

// The four pages as one PDF file, NAMEmaps.pdf beside NAMEarea.bmp. Returns 1 when it could not
// be saved, else 0.
int save_pdf(platform::Surface& surface, std::span<const platform::VectorPage* const> vector_pages,
             const std::string& area_file, std::string_view title) {
  constexpr std::string_view area = "area.bmp";
  std::string file = area_file;
  if (file.size() >= area.size() &&
      file.compare(file.size() - area.size(), area.size(), area) == 0) {
    file.resize(file.size() - area.size());
    file += "maps.pdf";
  } else {
    file = format_file(file, ".pdf");
  }
  std::string reason;
  if (!platform::encode_pdf(vector_pages, surface.fonts, platform::PageRect{}, title,
                            surface.bmp_bytes, reason)) {
    return platform::warn_page_not_saved(file, reason) != 0;
  }
  const std::vector<std::uint8_t>& bytes = surface.bmp_bytes;
  return platform::save_page_file(
             surface, file,
             std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())) != 0;
}

using SharedRanges = std::array<std::optional<ValueRange>, map_kind_count>;

// The range of each kind of map over the recording's twelve maps, where `ranges` holds none yet
// (a batch run's first pass gives them over all of its recordings).
void find_shared_ranges(const measure::Measurements& measurements, emapsub2::MapGrid& grid,
                        SharedRanges& ranges) {
  SharedRanges found;
  add_map_ranges(measurements, grid, found);
  for (std::size_t kind = 0; kind < ranges.size(); ++kind) {
    if (!ranges[kind]) ranges[kind] = found[kind];
  }
}

// The bar of each map place: a slim bar right of the map, clear of the neighbouring maps and
// the titles (the middle map's bar below the outer maps' reach).
constexpr emapsub2::BarPlace bar_places[3] = {
    {374, 112, 7, 176},
    {674, 412, 7, 176},
    {972, 112, 7, 176},
};

// A round interval, 1, 2 or 5 times a power of ten, giving the nearest to `levels` levels over
// `range` (the larger interval where two are as near); 0 for an empty range.
float round_interval(float range, int levels) {
  if (!(range > 0.0f) || !std::isfinite(range)) return 0.0f;
  const double wanted = static_cast<double>(range) / levels;
  double best = 0.0, best_miss = 0.0;
  const double decade = std::pow(10.0, std::floor(std::log10(wanted)) - 1.0);
  for (int k = 0; k < 3; ++k) {
    for (const double step : {1.0, 2.0, 5.0}) {
      const double interval = step * decade * std::pow(10.0, k);
      const double miss = std::abs(static_cast<double>(range) / interval - levels);
      if (best == 0.0 || miss <= best_miss) {
        best = interval;
        best_miss = miss;
      }
    }
  }
  return static_cast<float>(best);
}

// The contour interval of the map in `grid`, in grid units: --interval (widened where it would
// give more than 1000 levels), else the round interval --levels asks for over the map's scale
// (`scale`, set when --scale gives one), else the page's.
float choose_interval(const emapsub2::MapGrid& grid, const MapOnPage& map,
                      const MapOptions& options, const SharedRanges& shared,
                      std::optional<ValueRange>& scale) {
  const auto column = static_cast<std::size_t>(map.column - 1);
  scale = options.fixed_scale[column];
  if (!scale && options.shared_scale)
    scale = shared[static_cast<std::size_t>(map_kind(map.column))];
  if (options.interval[column] > 0.0f) {
    // At most about 1000 levels a map: a finer interval is widened to the round one giving
    // 1000, so that a tiny interval cannot keep the tracer going for ages.
    constexpr int most_levels = 1000;
    const emapsub2::MapSummary own = emapsub2::grid_extent(grid, 0.0f);
    float high = std::max(own.max, 0.0f), low = std::min(own.min, 0.0f);
    if (scale) {
      high = std::max(high, scale->max);
      low = std::min(low, scale->min);
    }
    const float interval = options.interval[column];
    if ((high - low) / interval > static_cast<float>(most_levels)) {
      return std::max(interval, round_interval(high - low, most_levels));
    }
    return interval;
  }
  if (options.levels > 0) {
    const emapsub2::MapSummary own = emapsub2::grid_extent(grid, 0.0f);
    const ValueRange range = scale ? *scale : ValueRange{own.min, own.max};
    const float chosen = round_interval(range.max - range.min, options.levels);
    if (chosen > 0.0f) return chosen;
  }
  return map.interval;
}

// One map in the style `options` ask for: its report of the measured grid, with the interval
// used, then its drawing (from the departures when they are given).
emapsub2::MapSummary draw_styled_map(platform::Surface& surface, platform::Console& console,
                                     emapsub2::MapGrid& grid, const MapOnPage& map, int place,
                                     const MapOptions& options, const SharedRanges& shared) {
  std::optional<ValueRange> scale;
  const float interval = choose_interval(grid, map, options, shared, scale);
  const emapsub2::MapSummary own = emapsub2::grid_extent(grid, 0.0f);
  const ValueRange range = scale ? *scale : ValueRange{own.min, own.max};
  const emapsub2::MapSummary summary = emapsub2::write_map_report(console, grid, interval);

  emapsub2::MapStyle style;
  style.interval = interval;
  style.has_scale = scale.has_value();
  style.scale_min = range.min;
  style.scale_max = range.max;
  style.colour = options.colour;
  style.bar = bar_places[place];
  style.unit = map.divisor == area_divisor ? "10 mV\u00b7ms" : "0.1 mV";
  style.extrema = options.extrema;
  style.dashed_negative = options.dashed_negative;
  style.crosses = options.bad_leads;
  emapsub2::MapSummary drawn = summary;
  if (options.departure != nullptr) {
    // Departures in 1/10 SD, so that the grid's whole units keep one decimal and reach
    // +-3276 SD.
    constexpr float sd = 10.0f;
    fill_map_grid(*options.departure, map.column, 1.0f / sd, grid);
    for (int j = 1; j <= emapsub2::grid_rows; ++j) {
      grid(emapsub2::grid_columns, j) = grid(1, j);
    }
    drawn = emapsub2::grid_extent(grid, sd);
    // Levels every 1 SD; a map that departs by more than 40 SD gets every 2, 5, 10, ... SD, so
    // that its lines do not run together.
    float step = 1.0f;
    for (int k = 0; (drawn.max - drawn.min) / (sd * step) > 40.0f; ++k) {
      step *= k % 3 == 1 ? 2.5f : 2.0f;  // 2, 5, 10, 20, 50, ...
    }
    style.interval = sd * step;
    style.has_scale = false;
    style.scale_min = drawn.min;
    style.scale_max = drawn.max;
    style.departure_unit = sd;
    style.unit = "SD";
  }
  emapsub2::draw_map(surface, grid, drawn, style, centre_x[place], centre_y[place]);
  return summary;
}

}  // namespace

void add_map_ranges(const measure::Measurements& measurements, emapsub2::MapGrid& grid,
                    std::array<std::optional<ValueRange>, map_kind_count>& ranges) {
  for (const Page& page : pages) {
    for (const MapOnPage& map : page.maps) {
      fill_map_grid(measurements, map.column, map.divisor, grid);
      const emapsub2::MapSummary extent = emapsub2::grid_extent(grid, 0.0f);
      std::optional<ValueRange>& range = ranges[static_cast<std::size_t>(map_kind(map.column))];
      if (!range) {
        range = ValueRange{extent.min, extent.max};
      } else {
        range->min = std::min(range->min, extent.min);
        range->max = std::max(range->max, extent.max);
      }
    }
  }
}

void fill_map_grid(const measure::Measurements& measurements, int map, float divisor,
                   emapsub2::MapGrid& grid) {
  for (int i = 1; i <= 10; ++i) {
    for (int j = 1; j <= 6; ++j) {
      // Truncated toward zero, never rounded: 1.99 becomes 1 and -1.99 becomes -1.
      grid(i, j) = platform::truncate_saturated<std::int16_t>(
          measurements.MEASUREMENTS(6 * (i - 1) + j, map) / divisor);
    }
  }
}

void draw_map_pages(platform::Surface& surface, platform::Console& console,
                    const platform::DataFolder& folder, const input::Recording& recording,
                    const measure::Measurements& measurements, emapsub2::MapGrid& grid,
                    const PageFormats& formats, const MapOptions& options) {
  PagePaths paths;
  for (int n = 0; n < page_count; ++n) {
    paths[n] = platform::host_path(folder, platform::view(recording.*pages[n].bitmap));
  }
  MapFiguresTable figures;
  draw_pages(surface, console, recording, measurements, grid, paths, figures, formats, options);
}

int draw_pages(platform::Surface& surface, platform::Console& console,
               const input::Recording& recording, const measure::Measurements& measurements,
               emapsub2::MapGrid& grid, const PagePaths& paths, MapFiguresTable& figures,
               const PageFormats& formats, const MapOptions& options) {
  const bool plain = options.plain();
  SharedRanges shared = options.shared_range;
  if (options.shared_scale) find_shared_ranges(measurements, grid, shared);
  // The pages replace the recording's older pages together, once all are written.
  platform::PageSaveSet saves(surface);
  int not_saved = 0;
  const platform::VectorPage* vector_pages[page_count] = {};
  // The name as the operator typed it, in the console's encoding, drawn as the text it reads.
  const std::string name =
      platform::typed_text_as_utf8(console, platform::view(recording.RECORDING_NAME));
  for (int n = 0; n < page_count; ++n) {
    const Page& page = pages[n];
    emapsub2::CHART_FEED(surface, page.unit);
    platform::keep_vector_page(surface, formats.vector());
    platform::SET_BACKGROUND_COLOR(surface, platform::white);
    platform::CLEAR_PAGE(surface);
    platform::INIT_FONTS(surface);

    platform::SET_DRAW_COLOR(surface, platform::black);
    platform::SELECT_FONT(surface, emapsub2::name_font);
    PABS(surface, 450, 30);
    CHA(surface, name, 7);
    if (page.date_line) {
      platform::SELECT_FONT(surface, emapsub2::date_font);
      PABS(surface, 450, 60);
      CHA(surface, platform::view(recording.HEADER_DATE_TIME), 21);
    }

    // The titles are the same on every recording's page.
    platform::begin_kept_drawing(surface);
    platform::SET_DRAW_COLOR(surface, platform::red);
    platform::SELECT_FONT(surface, emapsub2::title_font);
    PABS(surface, 130, 20);
    CHA(surface, page.maps[0].title, page.maps[0].title_count);
    PABS(surface, 450, 220);
    PDOWN();
    CHA(surface, page.maps[1].title, page.maps[1].title_count);
    PUP();
    PABS(surface, 780, 20);
    PDOWN();
    CHA(surface, page.maps[2].title, page.maps[2].title_count);
    PUP();
    platform::end_kept_drawing(surface);

    for (int place = 0; place < 3; ++place) {
      const MapOnPage& map = page.maps[place];
      fill_map_grid(measurements, map.column, map.divisor, grid);
      platform::OutputLine(console).text(map.label).write();
      if (plain) {
        figures[n * maps_per_page + place] = {
            map.column,
            emapsub2::MAP1(surface, console, grid, map.interval, centre_x[place], centre_y[place])};
      } else {
        figures[n * maps_per_page + place] = {
            map.column, draw_styled_map(surface, console, grid, map, place, options, shared)};
      }
    }

    emapsub2::ORIGIN(surface, 0, 0);
    not_saved += save_page(surface, formats, paths[n]);
    vector_pages[n] = surface.current->vector.get();
  }
  if (formats.pdf) {
    not_saved += save_pdf(surface, vector_pages, paths[0], platform::trim_blanks(name));
  }
  return not_saved + saves.commit();
}

void report_maps(platform::Console& console, const measure::Measurements& measurements,
                 emapsub2::MapGrid& grid, MapFiguresTable& figures, const MapOptions& options) {
  SharedRanges shared = options.shared_range;
  if (options.shared_scale) find_shared_ranges(measurements, grid, shared);
  for (int n = 0; n < page_count; ++n) {
    for (int place = 0; place < maps_per_page; ++place) {
      const MapOnPage& map = pages[n].maps[place];
      fill_map_grid(measurements, map.column, map.divisor, grid);
      platform::OutputLine(console).text(map.label).write();
      std::optional<ValueRange> scale;
      const float interval = choose_interval(grid, map, options, shared, scale);
      figures[n * maps_per_page + place] = {map.column,
                                            emapsub2::write_map_report(console, grid, interval)};
    }
  }
}

}  // namespace emap::pages

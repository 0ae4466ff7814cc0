// write_map_report: the grid dump and the summary of one map
// MAP1: the report, the frame, the contour lines and the value labels of one map
// draw_map_frame: the column letters and the two rings
#include "emapsub2/map1.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "emapsub2/bands.hpp"
#include "emapsub2/colour_scale.hpp"
#include "emapsub2/contour.hpp"
#include "emapsub2/page_fonts.hpp"
#include "emapsub2/plot.hpp"
#include "platform/records.hpp"

namespace emap::emapsub2 {

namespace {

constexpr std::string_view rule = " ******************************************";
constexpr std::string_view column_letters = "abcdefghij";

// Eleven records, one per grid column from the innermost ring to the outermost; the last
// repeats the first.
void write_grid_dump(platform::Console& console, const MapGrid& grid) {
  std::string record;
  for (int i = 1; i <= grid_columns; ++i) {
    record = " ";
    for (int j = 1; j <= grid_rows; ++j) platform::append_integer_field(record, grid(i, j), 10);
    platform::write_record(console, record);
  }
}

// An interval of a whole number of grid units in the report's whole-number field; a finer one
// (a chosen interval) with up to three decimals, its trailing zeros dropped.
void append_interval_field(std::string& record, float interval) {
  if (!std::isfinite(interval) || interval == std::trunc(interval)) {
    platform::append_whole_real_field(record, interval, 5);
    return;
  }
  char item[32];
  std::snprintf(item, sizeof item, "%.3f", static_cast<double>(interval));
  std::string text = item;
  while (text.back() == '0') text.pop_back();
  for (std::size_t k = text.size(); k < 5; ++k) record += ' ';
  record += text;
}

void write_summary(platform::Console& console, float interval, float max, float min) {
  std::string record = " int.:";
  append_interval_field(record, interval);
  record += "      max:";
  platform::append_whole_real_field(record, max, 5);
  record += "      min:";
  platform::append_whole_real_field(record, min, 5);
  platform::write_record(console, record);
}

// Traces contour segments in a line style: moves as PKABS, draws through the styled line.
struct StyledPen {
  platform::Surface& surface;
  platform::LineStyle line;
  void move(std::int32_t x, std::int32_t y) { PKABS(surface, x, y); }
  void draw(std::int32_t x, std::int32_t y) {
    platform::line_to_styled(surface, map_point(x, y), exact_map_point(x, y), line);
  }
};

// A departure in SD with one decimal ("-2.4"), whole beyond +-10 SD, at most four characters.
std::string departure_text(float sd) {
  char text[16];
  if (std::abs(sd) < 9.95f) {
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(sd));
  } else if (std::abs(sd) < 999.5f) {
    std::snprintf(text, sizeof text, "%.0f", static_cast<double>(sd));
  } else {
    return "****";
  }
  return std::strcmp(text, "-0.0") == 0 ? "0.0" : text;
}

platform::Point point_at(int x, int y) {
  return {static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
}

// The map point of node (i, j) of lead 6(i - 1) + j.
platform::Point node_pixel(int i, int j) {
  return map_point(100 * (i - 1), 100 * (j - 1));
}

void stroke(platform::Surface& surface, platform::Point at, int dx1, int dy1, int dx2, int dy2,
            platform::LineStyle line = {}) {
  const auto point = [&](int dx, int dy) {
    return platform::Point{static_cast<std::int16_t>(at.x + dx),
                           static_cast<std::int16_t>(at.y + dy)};
  };
  const platform::Point from = point(dx1, dy1), to = point(dx2, dy2);
  platform::MOVE_TO(surface, from.x, from.y);
  platform::line_to_styled(surface, to, {to.x * 1.0, to.y * 1.0}, line);
}

// A small diagonal cross (7 pixels across) at the node of each bad lead.
void draw_crosses(platform::Surface& surface, const std::bitset<60>& crosses) {
  platform::SET_DRAW_COLOR(surface, platform::black);
  for (int k = 1; k <= 60; ++k) {
    if (!crosses.test(static_cast<std::size_t>(k - 1))) continue;
    const platform::Point at = node_pixel((k - 1) / 6 + 1, (k - 1) % 6 + 1);
    stroke(surface, at, -3, -3, 3, 3);
    stroke(surface, at, -3, 3, 3, -3);
  }
}

// A bold + at the first node holding the maximum and a bold - at the first holding the minimum
// (columns 1 to 10 in order, rings inward out), each with its value above it to the right.
void draw_extrema(platform::Surface& surface, const MapGrid& grid, const MapSummary& summary,
                  const MapStyle& style) {
  const auto first_node = [&](float value) {
    for (int i = 1; i <= grid_columns - 1; ++i) {
      for (int j = 1; j <= grid_rows; ++j) {
        if (static_cast<float>(grid(i, j)) == value) return std::pair{i, j};
      }
    }
    return std::pair{1, 1};
  };
  platform::LineStyle bold;
  bold.width = 2;
  platform::SET_DRAW_COLOR(surface, platform::black);
  platform::SELECT_FONT(surface, letter_font);
  for (const bool maximum : {true, false}) {
    const float value = maximum ? summary.max : summary.min;
    const auto [i, j] = first_node(value);
    const platform::Point at = node_pixel(i, j);
    stroke(surface, at, -4, 0, 4, 0, bold);
    if (maximum) stroke(surface, at, 0, -4, 0, 4, bold);
    // The value in a white box with a black frame above the mark, legible over the bands and
    // the node labels it covers: to the mark's right on the map's left half, to its left on the
    // right half, so that it stays clear of the colour bar right of the map.
    const std::string text = style.departure_unit > 0.0f
                                 ? departure_text(value / style.departure_unit)
                                 : level_text(value);
    const int width =
        surface.current != nullptr ? surface.fonts.advance(surface.current->font, text) : 0;
    const int left = at.x > 0 ? at.x - 9 - width : at.x + 7, top = at.y - 18;
    const platform::Point box[4] = {
        point_at(left - 1, top + 2), point_at(left + width + 2, top + 2),
        point_at(left + width + 2, top + 17), point_at(left - 1, top + 17)};
    platform::ExactPoint exact[4];
    for (int c = 0; c < 4; ++c) exact[c] = {box[c].x * 1.0, box[c].y * 1.0};
    platform::SET_DRAW_COLOR(surface, platform::white);
    platform::fill_polygon(surface, box, exact);
    platform::SET_DRAW_COLOR(surface, platform::black);
    platform::MOVE_TO(surface, box[0].x, box[0].y);
    for (int c = 1; c <= 4; ++c) platform::LINE_TO(surface, box[c % 4].x, box[c % 4].y);
    platform::MOVE_TO(surface, static_cast<std::int16_t>(left), static_cast<std::int16_t>(top));
    platform::DRAW_TEXT(surface, text);
  }
}

}  // namespace

void draw_map_frame(platform::Surface& surface) {
  // The same on every map drawn at the same place: put down again rather than drawn.
  platform::begin_kept_drawing(surface);
  platform::SELECT_FONT(surface, letter_font);
  platform::SET_DRAW_COLOR(surface, platform::black);
  // The letters a to j just outside the outer ring, one at each grid column.
  for (int k = 0; k <= 9; ++k) {
    PKABS(surface, 100 * k, 550);
    CHA(surface, column_letters.substr(static_cast<std::size_t>(k), 1), 1);
  }
  // Inner ring (row 1, radius 25) as 50 chords, outer ring (row 6, radius 150) as 100.
  PKABS(surface, 0, 0);
  for (int k = 0; k <= 50; ++k) PKABSD(surface, 20 * k, 0);
  PKABS(surface, 0, 500);
  for (int k = 0; k <= 100; ++k) PKABSD(surface, 10 * k, 500);
  platform::end_kept_drawing(surface);
}

MapSummary write_map_report(platform::Console& console, MapGrid& grid, float interval) {
  // Close the ring: the cells of column 10 reach back to column 1.
  for (int j = 1; j <= grid_rows; ++j) grid(grid_columns, j) = grid(1, j);

  const MapSummary summary = grid_extent(grid, interval);
  // A console that discards its records (a batch worker's) is given no text to format.
  if (console.out == nullptr) return summary;
  write_grid_dump(console, grid);
  platform::write_record(console, rule);
  write_summary(console, interval, summary.max, summary.min);
  platform::write_record(console, rule);
  return summary;
}

MapSummary grid_extent(const MapGrid& grid, float interval) {
  // Column 11 repeats column 1 and is not scanned.
  float max = grid(1, 1), min = grid(1, 1);
  for (int i = 1; i <= grid_columns - 1; ++i) {
    for (int j = 1; j <= grid_rows; ++j) {
      const float v = grid(i, j);
      if (v > max) max = v;
      if (v < min) min = v;
    }
  }
  return {interval, max, min};
}

void draw_map(platform::Surface& surface, const MapGrid& grid, const MapSummary& summary,
              const MapStyle& style, std::int16_t centre_x, std::int16_t centre_y) {
  // The levels reach over the grid's values and over its scale, so that maps of one scale show
  // the same levels and colours.
  float max = summary.max, min = summary.min;
  if (style.has_scale) {
    max = std::max(max, style.scale_max);
    min = std::min(min, style.scale_min);
  }
  const float interval = style.interval;

  ORIGIN(surface, centre_x, centre_y);
  PABS(surface, 0, 0);
  std::vector<float> levels;
  std::vector<platform::Rgb> colours;
  if (style.colour) {
    for_each_contour_level(interval, max, min, [&](float level) { levels.push_back(level); });
    std::sort(levels.begin(), levels.end());
    const float extent =
        style.departure_unit > 0.0f
            ? std::max({std::abs(style.scale_min), std::abs(style.scale_max),
                        4.0f * style.departure_unit})
            : std::max({std::abs(style.scale_min), std::abs(style.scale_max), interval});
    colours = band_colours(levels, interval, extent > 0.0f ? extent : 1.0f,
                           style.departure_unit > 0.0f ? 2.0f * style.departure_unit : 0.0f);
    // A map that is zero everywhere lies on the zero level itself: it keeps the colour of zero,
    // white, rather than the colour of the band above zero.
    if (summary.max != 0.0f || summary.min != 0.0f) fill_map_bands(surface, grid, levels, colours);
    PABS(surface, 0, 0);
  }
  draw_map_frame(surface);

  if (style.dashed_negative) {
    // Negative levels dashed, the zero line solid and two pixels wide, the others plain.
    for (int i = 1; i <= grid_columns - 1; ++i) {
      for (int j = 1; j <= grid_rows - 1; ++j) {
        for_each_contour_level(interval, max, min, [&](float level) {
          platform::LineStyle line;
          line.dashed = level < 0.0f;
          line.width = level == 0.0f ? 2 : 1;
          StyledPen pen{surface, line};
          trace_cell(grid, level, i, j, pen);
        });
      }
    }
  } else {
    for (int i = 1; i <= grid_columns - 1; ++i) {
      for (int j = 1; j <= grid_rows - 1; ++j) {
        for_each_contour_level(interval, max, min,
                               [&](float level) { SMAP(surface, grid, level, i, j); });
      }
    }
  }

  platform::SELECT_FONT(surface, label_font);
  // Blue labels would vanish on the blue bands: over colour they are black.
  platform::SET_DRAW_COLOR(surface, style.colour ? platform::black : platform::blue);
  for (int i = 1; i <= grid_columns - 1; ++i) {
    for (int j = 1; j <= grid_rows; ++j) {
      PLTXY(surface, i, j);
      if (style.departure_unit > 0.0f) {
        platform::DRAW_TEXT(surface, departure_text(grid(i, j) / style.departure_unit));
      } else {
        INTEGER_NUMBER(surface, grid(i, j));
      }
    }
  }

  if (style.crosses.any()) draw_crosses(surface, style.crosses);
  if (style.extrema) draw_extrema(surface, grid, summary, style);
  if (style.colour) {
    ColourBar bar;
    bar.x = style.bar.x;
    bar.y = style.bar.y;
    bar.width = style.bar.width;
    bar.height = style.bar.height;
    bar.levels = levels;
    bar.colours = colours;
    bar.label_scale = style.departure_unit > 0.0f ? 1.0f / style.departure_unit : 1.0f;
    bar.unit = style.unit;
    draw_colour_bar(surface, bar);
    ORIGIN(surface, centre_x, centre_y);
  }
}

MapSummary MAP1(platform::Surface& surface, platform::Console& console, MapGrid& grid,
                float interval, std::int16_t centre_x, std::int16_t centre_y) {
  const MapSummary summary = write_map_report(console, grid, interval);
  MapStyle style;
  style.interval = interval;
  draw_map(surface, grid, summary, style, centre_x, centre_y);
  return summary;
}

}  // namespace emap::emapsub2

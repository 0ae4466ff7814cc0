// write_map_report: the grid dump and the summary of one map
// MAP1: the report, the frame, the contour lines and the value labels of one map
// draw_map_frame: the column letters and the two rings
#include "emapsub2/map1.hpp"

#include <cmath>
#include <cstdio>
#include <string>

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

}  // namespace

void draw_map_frame(platform::Surface& surface) {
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
}

MapSummary write_map_report(platform::Console& console, MapGrid& grid, float interval) {
  // Close the ring: the cells of column 10 reach back to column 1.
  for (int j = 1; j <= grid_rows; ++j) grid(grid_columns, j) = grid(1, j);

  write_grid_dump(console, grid);
  platform::write_record(console, rule);
  const MapSummary summary = grid_extent(grid, interval);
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
  const float max = summary.max, min = summary.min;
  const float interval = style.interval;

  ORIGIN(surface, centre_x, centre_y);
  PABS(surface, 0, 0);
  draw_map_frame(surface);

  for (int i = 1; i <= grid_columns - 1; ++i) {
    for (int j = 1; j <= grid_rows - 1; ++j) {
      for_each_contour_level(interval, max, min,
                             [&](float level) { SMAP(surface, grid, level, i, j); });
    }
  }

  platform::SELECT_FONT(surface, label_font);
  platform::SET_DRAW_COLOR(surface, platform::blue);
  for (int i = 1; i <= grid_columns - 1; ++i) {
    for (int j = 1; j <= grid_rows; ++j) {
      PLTXY(surface, i, j);
      INTEGER_NUMBER(surface, grid(i, j));
    }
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

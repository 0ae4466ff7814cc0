// write_map_report: the grid dump and the summary of one map
// MAP1: the report, the frame, the contour lines and the value labels of one map
// draw_map_frame: the column letters and the two rings
#include "emapsub2/map1.hpp"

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

void write_summary(platform::Console& console, float interval, float max, float min) {
  std::string record = " int.:";
  platform::append_whole_real_field(record, interval, 5);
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
  // Column 11 repeats column 1 and is not scanned.
  float max = grid(1, 1), min = grid(1, 1);
  for (int i = 1; i <= grid_columns - 1; ++i) {
    for (int j = 1; j <= grid_rows; ++j) {
      const float v = grid(i, j);
      if (v > max) max = v;
      if (v < min) min = v;
    }
  }
  write_summary(console, interval, max, min);
  platform::write_record(console, rule);
  return {interval, max, min};
}

MapSummary MAP1(platform::Surface& surface, platform::Console& console, MapGrid& grid,
                float interval, std::int16_t centre_x, std::int16_t centre_y) {
  const MapSummary summary = write_map_report(console, grid, interval);
  const float max = summary.max, min = summary.min;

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
  return summary;
}

}  // namespace emap::emapsub2

// Contour map drawing: one measurement map as a polar contour map, with its console report.
//
// MAP1: one polar map: frame, contour lines, value labels, console report
// write_map_report: the console report of one map alone, with the figures it shows
// draw_map: the drawing half of MAP1, in a MapStyle: colour bands and bar, dashed negative
//           levels, extrema, bad-lead crosses, departure maps
// draw_map_frame: the frame of one map: the column letters and the inner and outer rings
// for_each_contour_level: the levels MAP1 traces, in its order
// grid_extent: the largest and smallest values of a map grid's columns 1 to 10
#pragma once

#include <bitset>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "emapsub2/map_grid.hpp"
#include "platform/console.hpp"
#include "platform/surface.hpp"

namespace emap::emapsub2 {

// Calls trace(level) for level 0, then the rising levels interval, 2 x interval, ... while not
// above max, then the falling levels -interval, ... while not below min. Each level is a 32-bit
// real built by repeated addition (or subtraction), not a multiple of the interval: 0.1 + 0.1 +
// 0.1 is a level, 3 x 0.1 is not. An interval that is not greater than 0 (or not a number)
// gives level 0 only; the levels end early once adding the interval no longer moves a level.
template <class Trace>
void for_each_contour_level(float interval, float max, float min, Trace&& trace) {
  trace(0.0f);
  if (!(interval > 0.0f)) return;
  for (float level = 0.0f + interval; level <= max;) {
    trace(level);
    const float next = level + interval;
    if (next == level) break;
    level = next;
  }
  for (float level = 0.0f - interval; level >= min;) {
    trace(level);
    const float next = level - interval;
    if (next == level) break;
    level = next;
  }
}

// What a map's report shows in its summary record: the contour interval and the largest and
// smallest grid values, in grid units, before the summary rounds them for the record.
struct MapSummary {
  float interval = 0.0f;
  float max = 0.0f;
  float min = 0.0f;
};

// Makes column 11 the copy of column 1, writes the map's 14-record report on the console and
// returns its summary figures: the first half of MAP1, for a map that is not drawn. An
// interval that is not a whole number shows with its decimals on the int.: record.
MapSummary write_map_report(platform::Console& console, MapGrid& grid, float interval);

// The largest and smallest values of columns 1 to 10 (the summary's max and min).
MapSummary grid_extent(const MapGrid& grid, float interval);

// Where a map's colour bar stands, in physical pixels: a slim vertical bar with its top-left
// corner at (x, y), the level labels to its right and the unit above it.
struct BarPlace {
  int x = 0;
  int y = 0;
  int width = 8;
  int height = 180;
};

// How draw_map draws a map. The default (with the interval set) is MAP1's drawing.
struct MapStyle {
  float interval = 0.0f;  // contour interval in grid units
  // The range the levels and colours cover besides the grid's own values (--scale), in grid
  // units; without it the grid's own range.
  bool has_scale = false;
  float scale_min = 0.0f;
  float scale_max = 0.0f;
  bool colour = false;  // filled bands between the levels and a colour bar at `bar`
  BarPlace bar;
  std::string_view unit;         // the bar's unit text
  bool extrema = false;          // the maximum and minimum marked at their leads
  bool dashed_negative = false;  // negative levels dashed, zero solid and two pixels wide
  std::bitset<60> crosses;       // lead k at bit k - 1: a small cross at its node
  // Grid units per SD when the grid holds departures from a normal group: the levels every
  // 1 SD, colours only beyond +-2 SD, the node labels and bar in SD. 0: measured values.
  float departure_unit = 0.0f;
};

// Draws the map grid (column 11 already the copy of column 1) as a polar map centred at physical
// (centre_x, centre_y), levels from `summary` and `style`. Leaves the view origin at the centre.
void draw_map(platform::Surface& surface, const MapGrid& grid, const MapSummary& summary,
              const MapStyle& style, std::int16_t centre_x, std::int16_t centre_y);

// Draws the frame of a map around the view origin, in black: the letters a to j in the letter
// font just outside the outer ring, one at each grid column, the inner ring (row 1, radius 25)
// as 50 chords and the outer ring (row 6, radius 150) as 100. Leaves the pen at the end of the
// outer ring.
void draw_map_frame(platform::Surface& surface);

// Draws the map grid as a polar map centred at physical (centre_x, centre_y) of the current page
// window and writes its 14-record report on the console (write_map_report), returning its
// summary. Leaves the view origin at the centre, the small font and the colour blue selected.
MapSummary MAP1(platform::Surface& surface, platform::Console& console, MapGrid& grid,
                float interval, std::int16_t centre_x, std::int16_t centre_y);

}  // namespace emap::emapsub2

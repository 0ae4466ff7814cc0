// Contour map drawing: one measurement map as a polar contour map, with its console report.
//
// MAP1: one polar map: frame, contour lines, value labels, console report
// write_map_report: the console report of one map alone, with the figures it shows
// draw_map_frame: the frame of one map: the column letters and the inner and outer rings
// for_each_contour_level: the levels MAP1 traces, in its order
#pragma once

#include <cmath>
#include <cstdint>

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
// returns its summary figures: the first half of MAP1, for a map that is not drawn.
MapSummary write_map_report(platform::Console& console, MapGrid& grid, float interval);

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

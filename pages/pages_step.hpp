// The pages step: the four map pages of a recording, each drawn in its page window and saved.
//
// draw_map_pages: the pages area, st1, st2 and st3, with their console label lines and reports
// fill_map_grid: columns 1 to 10 of the map grid from one column of MEASUREMENTS
#pragma once

#include "emapsub2/map_grid.hpp"
#include "input/recording.hpp"
#include "measure/measurements.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/surface.hpp"

namespace emap::pages {

void draw_map_pages(platform::Surface& surface, platform::Console& console,
                    const platform::DataFolder& folder, const input::Recording& recording,
                    const measure::Measurements& measurements, emapsub2::MapGrid& grid);

// Cell (i, j) = MEASUREMENTS(6(i - 1) + j, map) / divisor, the quotient taken in 32-bit floating
// point, truncated toward zero and held at the 16-bit limits beyond them.
void fill_map_grid(const measure::Measurements& measurements, int map, float divisor,
                   emapsub2::MapGrid& grid);

}  // namespace emap::pages

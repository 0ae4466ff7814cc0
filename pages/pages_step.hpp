// The pages step: the four map pages of a recording, each drawn in its page window and saved.
//
// draw_map_pages: the pages area, st1, st2 and st3, with their console label lines and reports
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

}  // namespace emap::pages

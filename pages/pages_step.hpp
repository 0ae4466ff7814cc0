// The pages step: the four map pages of a recording, each drawn in its page window and saved.
//
// draw_map_pages: the pages area, st1, st2 and st3, with their console label lines and reports
// draw_pages: the same four pages saved under the host paths given, in the formats asked for
// report_maps: the label lines and reports of the twelve maps, no page drawn
// add_map_ranges: each kind of map's range over a recording, for one scale over many
// fill_map_grid: columns 1 to 10 of the map grid from one column of MEASUREMENTS
#pragma once

#include <array>
#include <optional>
#include <string>

#include "emapsub2/map1.hpp"
#include "emapsub2/map_grid.hpp"
#include "input/recording.hpp"
#include "measure/measurements.hpp"
#include "pages/map_options.hpp"
#include "pages/page_formats.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/surface.hpp"

namespace emap::pages {

inline constexpr int page_count = 4;
inline constexpr int maps_per_page = 3;

// The pages area, st1, st2 and st3 in that order, as host paths.
using PagePaths = std::array<std::string, page_count>;

// One map as its report shows it: its column of MEASUREMENTS (a measure::Map) and its summary.
struct MapFigures {
  int column = 0;
  emapsub2::MapSummary summary;
};

// The twelve maps in the order the pages show them: area page left to right, then st1, st2, st3.
using MapFiguresTable = std::array<MapFigures, page_count * maps_per_page>;

// Draws the four pages and saves them as BMP files under the bitmap names of `recording` in
// `folder`, and in the other formats of `formats` beside them; the label lines and map reports
// go to the console. `options` choose how the maps are drawn (default: the plain pages).
void draw_map_pages(platform::Surface& surface, platform::Console& console,
                    const platform::DataFolder& folder, const input::Recording& recording,
                    const measure::Measurements& measurements, emapsub2::MapGrid& grid,
                    const PageFormats& formats = {}, const MapOptions& options = {});

// Draws the four pages and saves page n as a BMP file at paths[n]; gives each map's figures.
// The other formats of `formats` go beside the BMP paths: paths[n] with ".png" or ".svg" for
// its ".bmp", and one PDF of the four pages, paths[0] with "maps.pdf" for its "area.bmp" (else
// for its ".bmp"). Without bmp in `formats` no BMP file is written. Returns how many files could
// not be saved (each also warned of on standard error).
int draw_pages(platform::Surface& surface, platform::Console& console,
               const input::Recording& recording, const measure::Measurements& measurements,
               emapsub2::MapGrid& grid, const PagePaths& paths, MapFiguresTable& figures,
               const PageFormats& formats = {}, const MapOptions& options = {});

// The label lines and map reports of the four pages, with each map's figures, drawing nothing;
// the intervals as `options` choose them.
void report_maps(platform::Console& console, const measure::Measurements& measurements,
                 emapsub2::MapGrid& grid, MapFiguresTable& figures, const MapOptions& options = {});

// Widens `ranges` (by MapKind) to the grid values of the recording's twelve maps: the first pass
// of --scale shared over the recordings of a run.
void add_map_ranges(const measure::Measurements& measurements, emapsub2::MapGrid& grid,
                    std::array<std::optional<ValueRange>, map_kind_count>& ranges);

// Cell (i, j) = MEASUREMENTS(6(i - 1) + j, map) / divisor, the quotient taken in 32-bit floating
// point, truncated toward zero and held at the 16-bit limits beyond them.
void fill_map_grid(const measure::Measurements& measurements, int map, float divisor,
                   emapsub2::MapGrid& grid);

}  // namespace emap::pages

// draw_map_pages: headings, red titles and three maps a page, then the page's bitmap
// fill_map_grid: one measurement map laid out on the polar grid
#include "pages/pages_step.hpp"

#include <cmath>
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
    if (platform::encode_png(surface.current->image, saved.x1, saved.y1, saved.x2, saved.y2,
                             bytes)) {
      not_saved += platform::save_page_file(surface, file, text()) != 0;
    } else {
      not_saved += platform::warn_page_not_saved(file, "the PNG encoder failed") != 0;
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

}  // namespace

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
                    const PageFormats& formats) {
  PagePaths paths;
  for (int n = 0; n < page_count; ++n) {
    paths[n] = platform::host_path(folder, platform::view(recording.*pages[n].bitmap));
  }
  MapFiguresTable figures;
  draw_pages(surface, console, recording, measurements, grid, paths, figures, formats);
}

int draw_pages(platform::Surface& surface, platform::Console& console,
               const input::Recording& recording, const measure::Measurements& measurements,
               emapsub2::MapGrid& grid, const PagePaths& paths, MapFiguresTable& figures,
               const PageFormats& formats) {
  // The pages replace the recording's older pages together, once all are written.
  platform::PageSaveSet saves(surface);
  int not_saved = 0;
  const platform::VectorPage* vector_pages[page_count] = {};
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
    CHA(surface, platform::view(recording.RECORDING_NAME), 7);
    if (page.date_line) {
      platform::SELECT_FONT(surface, emapsub2::date_font);
      PABS(surface, 450, 60);
      CHA(surface, platform::view(recording.HEADER_DATE_TIME), 21);
    }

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

    for (int place = 0; place < 3; ++place) {
      const MapOnPage& map = page.maps[place];
      fill_map_grid(measurements, map.column, map.divisor, grid);
      platform::OutputLine(console).text(map.label).write();
      figures[n * maps_per_page + place] = {
          map.column,
          emapsub2::MAP1(surface, console, grid, map.interval, centre_x[place], centre_y[place])};
    }

    emapsub2::ORIGIN(surface, 0, 0);
    not_saved += save_page(surface, formats, paths[n]);
    vector_pages[n] = surface.current->vector.get();
  }
  if (formats.pdf) {
    not_saved += save_pdf(surface, vector_pages, paths[0],
                          platform::trim_blanks(platform::view(recording.RECORDING_NAME)));
  }
  return not_saved + saves.commit();
}

void report_maps(platform::Console& console, const measure::Measurements& measurements,
                 emapsub2::MapGrid& grid, MapFiguresTable& figures) {
  for (int n = 0; n < page_count; ++n) {
    for (int place = 0; place < maps_per_page; ++place) {
      const MapOnPage& map = pages[n].maps[place];
      fill_map_grid(measurements, map.column, map.divisor, grid);
      platform::OutputLine(console).text(map.label).write();
      figures[n * maps_per_page + place] = {
          map.column, emapsub2::write_map_report(console, grid, map.interval)};
    }
  }
}

}  // namespace emap::pages

// The main driver: the program's options and its one loop, one cycle per recording.
//
// parse_options: the command line, GNU style
// main_driver: the banner once, then cycles of name prompt, input, measurement, pages and the
//              closing prompt, until the operator answers 0
#pragma once

#include <string>

#include "emapsub2/map_grid.hpp"
#include "input/recording.hpp"
#include "measure/measurements.hpp"
#include "pages/page_formats.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/surface.hpp"

namespace emap::driver {

struct Options {
  bool headless = false;
  bool data_dir_given = false;
  std::string data_dir;
  pages::PageFormats pages;  // the BMP files always, and what --pages adds beside them
};

// Parses the command line. --help and --version write their text and end the program with
// status 0; a wrong option or argument writes a usage message on standard error and ends it
// with status 2.
Options parse_options(int argc, char** argv);

// Runs the dialogue on the driver's storage; returns when the operator answers 0. A failure it
// does not handle is raised as platform::Failure.
void main_driver(platform::Console& console, platform::Surface& surface,
                 const platform::DataFolder& folder, input::Recording& recording,
                 measure::Measurements& measurements, emapsub2::MapGrid& grid,
                 const pages::PageFormats& formats = {});

}  // namespace emap::driver

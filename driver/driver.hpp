// The main driver: the program's options and its one loop, one cycle per recording.
//
// read_environment: what the program takes from its environment, read once at start
// parse_options: the command line, GNU style, over the environment's settings
// main_driver: the banner once, then cycles of name prompt, input, measurement, pages and the
//              closing prompt, until the operator answers 0
#pragma once

#include <string>

#include "emapsub2/map_grid.hpp"
#include "input/recording.hpp"
#include "measure/measurements.hpp"
#include "norms/lead_norms.hpp"
#include "pages/map_options.hpp"
#include "pages/page_formats.hpp"
#include "platform/console.hpp"
#include "platform/display_sdl.hpp"
#include "platform/files.hpp"
#include "platform/surface.hpp"

namespace emap::driver {

// The environment variables and the locale that the program looks at; nothing reads them later.
struct Environment {
  std::string data_dir;          // EMAP_DATA_DIR
  std::string headless;          // EMAP_HEADLESS
  std::string console_encoding;  // EMAP_CONSOLE_ENCODING
  std::string codeset;           // the character set of the user's locale
  std::string x_display;         // DISPLAY
  std::string wayland_display;   // WAYLAND_DISPLAY
};

// Reads the environment; sets the program's character-type locale from it.
Environment read_environment();

// Everything that decides how the run goes, from the command line and the environment.
struct Options {
  std::string data_dir = ".";  // --data-dir, else EMAP_DATA_DIR, else the current folder
  bool sync = false;           // --sync: each saved file on the disk before it replaces the old
  platform::Encoding encoding = platform::Encoding::utf8;
  platform::DisplaySettings display;  // --headless or EMAP_HEADLESS, and the displays named
  pages::PageFormats pages;           // the BMP files always, and what --pages adds beside them
  pages::MapOptions maps;             // how the maps are drawn: --interval, --levels, --colour ...
  norms::NormSettings norms;          // --bad-leads and --departure
};

// Parses the command line over the settings of `environment`. --help and --version write their
// text and end the program with status 0 (2 when standard output fails); a wrong option or
// argument writes a usage message on standard error and ends it with status 2.
Options parse_options(int argc, char** argv, const Environment& environment);

// Runs the dialogue on the driver's storage; returns when the operator answers 0. A failure it
// does not handle is raised as platform::Failure. With a template in `norms`, `departures` is
// the storage of each recording's departures.
void main_driver(platform::Console& console, platform::Surface& surface,
                 const platform::DataFolder& folder, input::Recording& recording,
                 measure::Measurements& measurements, emapsub2::MapGrid& grid,
                 const pages::PageFormats& formats = {}, const pages::MapOptions& maps = {},
                 const norms::NormSettings& norms = {},
                 measure::Measurements* departures = nullptr);

}  // namespace emap::driver

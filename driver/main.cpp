// main: the program's entry: options, the driver's static storage, the page windows on the
// desktop, the dialogue, and the one place where a failure becomes the default error report.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "driver/commands.hpp"
#include "driver/driver.hpp"
#include "platform/display_sdl.hpp"
#include "platform/error.hpp"

namespace {

// All storage of the run, created at program start and kept from one cycle to the next.
emap::platform::Console console;
emap::platform::Surface surface;
emap::platform::DataFolder data_folder;
emap::input::Recording recording;
emap::measure::Measurements measurements;
emap::emapsub2::MapGrid map_grid;
// Declared last, so destroyed first: it shows the pages of `surface`.
std::unique_ptr<emap::platform::DesktopDisplay> desktop;

// Closes the page windows before the program ends, on either way out.
void close_desktop() {
  console.idle = nullptr;
  surface.display = nullptr;
  desktop.reset();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    if (const emap::driver::Command* command = emap::driver::find_command(argv[1])) {
      return command->run(argc - 1, argv + 1);
    }
  }
  const emap::driver::Options options = emap::driver::parse_options(argc, argv);
  console.encoding = emap::platform::console_encoding_from_environment();
  if (options.data_dir_given) {
    data_folder.host = options.data_dir;
  } else if (const char* dir = std::getenv("EMAP_DATA_DIR"); dir != nullptr && *dir != '\0') {
    data_folder.host = dir;
  }
  desktop = emap::platform::open_desktop_display(options.headless);
  if (desktop != nullptr) {
    surface.display = desktop.get();
    console.idle = [] { desktop->keep_alive(); };
  }
  try {
    emap::driver::main_driver(console, surface, data_folder, recording, measurements, map_grid,
                              options.pages);
  } catch (const emap::platform::Failure& failure) {
    close_desktop();
    emap::platform::report_failure(failure, console.out);
  }
  close_desktop();
  std::fflush(console.out);
  return 0;
}

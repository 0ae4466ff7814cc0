// main: the program's entry: standard descriptors and the signals of failed writes, environment
// and options, the
// driver's static storage, the page windows on the desktop, the dialogue, and the one place where a
// failure becomes the default error report.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

#include "driver/commands.hpp"
#include "driver/driver.hpp"
#include "emapsub2/page_fonts.hpp"
#include "platform/display_sdl.hpp"
#include "platform/error.hpp"
#include "platform/font_cache.hpp"

namespace {

// All storage of the run, created at program start and kept from one cycle to the next. None of
// it talks to the desktop when destroyed: the page windows belong to main, which closes them on
// every way out that it takes.
emap::platform::Console console;
emap::platform::Surface surface;
emap::platform::DataFolder data_folder;
emap::input::Recording recording;
emap::measure::Measurements measurements;
emap::measure::Measurements departures;  // with --departure
emap::emapsub2::MapGrid map_grid;

// Closes the page windows before the program ends, on either way out.
void close_desktop(std::unique_ptr<emap::platform::DesktopDisplay>& desktop) {
  console.idle = nullptr;
  surface.display = nullptr;
  desktop.reset();
}

}  // namespace

int main(int argc, char** argv) {
  emap::platform::open_standard_descriptors();
  // A pipe whose reader has gone (`emap ... | head`, a viewer closed) makes a write on standard
  // output fail with EPIPE, reported as the console's write error where the program next waits
  // or ends, as a full disk is; the default SIGPIPE would end the program wherever it writes,
  // in the middle of a recording's pages among others. So does a file size limit (`ulimit -f`,
  // as a cluster may set it) with EFBIG: the save that passes it fails with its warning, where
  // SIGXFSZ would end the run and leave the temporary file.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  if (argc > 1) {
    if (const emap::driver::Command* command = emap::driver::find_command(argv[1])) {
      const int status = command->run(argc - 1, argv + 1);
      // A sub-command's help or lines on standard output that could not be written (a full disk,
      // a pipe whose reader has gone) fail its run, as they fail the dialogue's.
      errno = 0;
      if (status == 0 && (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)) {
        std::fprintf(stderr, "emap: error: write error: console: %s\n",
                     std::strerror(errno != 0 ? errno : EIO));
        return 2;
      }
      return status;
    }
  }
  const emap::driver::Options options =
      emap::driver::parse_options(argc, argv, emap::driver::read_environment());
  console.encoding = options.encoding;
  data_folder.host = options.data_dir;
  surface.sync_saves = options.sync;
  // The desktop is opened while the program has no other thread: opening it may start a
  // helper process (the session bus's launcher), and a child forked while another thread holds
  // a lock of the memory allocator would wait for it for ever.
  std::unique_ptr<emap::platform::DesktopDisplay> desktop =
      emap::platform::open_desktop_display(options.display);
  // The font list loads and the pages' fonts are made while the operator types the first name;
  // the typefaces matched are kept for the next run.
  surface.fonts.cache_matches(emap::platform::font_cache_file());
  surface.fonts.prepare(emap::emapsub2::page_fonts);
  if (desktop != nullptr) {
    surface.display = desktop.get();
    console.idle = [shown = desktop.get()] { shown->keep_alive(); };
  } else {
    surface.shared_page_image = true;
  }
  try {
    emap::driver::main_driver(console, surface, data_folder, recording, measurements, map_grid,
                              options.pages, options.maps, options.norms, &departures);
    emap::platform::check_console_output(console);
  } catch (const emap::platform::Failure& failure) {
    close_desktop(desktop);
    emap::platform::report_failure(failure, console.out);
  }
  close_desktop(desktop);
  return 0;
}

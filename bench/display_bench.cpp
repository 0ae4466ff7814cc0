// The page windows on the desktop: showing a changed page (the copy into the window surface and
// its upload to the display), and the console's idle call when nothing changed. They need a
// display (DISPLAY or WAYLAND_DISPLAY, Xvfb will do) and a program built with SDL2.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "platform/display_sdl.hpp"
#include "platform/surface.hpp"

namespace {

using namespace emap;

struct OnDesktop {
  platform::Surface surface;
  std::unique_ptr<platform::DesktopDisplay> display = platform::open_desktop_display(
      {false, std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "", ""});
  platform::PageWindow* page = nullptr;

  OnDesktop() {
    if (display == nullptr) return;
    surface.display = display.get();
    platform::OPEN_PAGE_WINDOW(surface, 12);
    page = surface.current;
    // A page with something on it, so that no copy can take a shortcut over plain white.
    for (int y = 0; y < platform::page_height; ++y) {
      for (int x = 0; x < platform::page_width; ++x) {
        page->image.set(
            x, y, static_cast<platform::Rgb>((y * platform::page_width + x) * 7u & 0xffffffu));
      }
    }
  }
};

// One display for both benchmarks, opened once as the program opens it (opened a second time in
// one process, SDL finds X11 not available).
OnDesktop& on_desktop() {
  static OnDesktop desktop;
  return desktop;
}

void BM_ShowChangedPage(benchmark::State& state) {
  OnDesktop& desktop = on_desktop();
  if (desktop.display == nullptr) {
    state.SkipWithError("no display, or built without SDL2");
    return;
  }
  for (auto _ : state) {
    ++desktop.page->changes;
    desktop.display->page_complete(*desktop.page);
  }
}
BENCHMARK(BM_ShowChangedPage)->Unit(benchmark::kMillisecond);

void BM_IdleWithNothingChanged(benchmark::State& state) {
  OnDesktop& desktop = on_desktop();
  if (desktop.display == nullptr) {
    state.SkipWithError("no display, or built without SDL2");
    return;
  }
  for (auto _ : state) desktop.display->keep_alive();
}
BENCHMARK(BM_IdleWithNothingChanged)->Unit(benchmark::kMicrosecond);

}  // namespace

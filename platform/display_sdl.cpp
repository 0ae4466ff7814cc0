// headless_by_setting, open_desktop_display: whether and how the page windows reach the desktop
// page_window_place: the first place of each unit's window
// SdlDisplay: the page windows as SDL2 windows, each showing its page image through its window
//             surface, pixel for pixel
#include "platform/display_sdl.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#if EMAP_HAVE_SDL
#include <SDL.h>
#include <dlfcn.h>

#include <csetjmp>
#if __has_include(<X11/Xlib.h>)
#include <X11/Xlib.h>
#define EMAP_WATCH_X_CONNECTION 1
#endif
#endif

namespace emap::platform {

namespace {

// A window with its frame, as the layout counts it.
constexpr int outer_width = page_width + 2 * frame_border;
constexpr int outer_height = page_height + frame_title + frame_border;

bool columns_fit(int count, const ScreenArea& usable) {
  return count * outer_width + (count - 1) * window_gap <= usable.width;
}
bool rows_fit(int count, const ScreenArea& usable) {
  return count * outer_height + (count - 1) * window_gap <= usable.height;
}

// Column 1 of the pages moves in from the right edge, and row 1 up from the bottom edge, when
// the screen has no room for it beside or below the first.
int column_x(int column, const ScreenArea& usable) {
  if (column == 0 || columns_fit(column + 1, usable)) {
    return usable.x + column * (outer_width + window_gap);
  }
  return usable.x + std::max(0, usable.width - outer_width);
}
int row_y(int row, const ScreenArea& usable) {
  if (row == 0 || rows_fit(row + 1, usable)) return usable.y + row * (outer_height + window_gap);
  return usable.y + std::max(0, usable.height - outer_height);
}

}  // namespace

bool headless_by_setting(bool headless_option, std::string_view setting) {
  return headless_option || (!setting.empty() && setting != "0");
}

WindowPlace page_window_place(int unit, ScreenArea usable) {
  if (unit >= 12 && unit <= 15) {
    const int k = unit - 12;  // area, st1 / st2, st3
    return {column_x(k % 2, usable), row_y(k / 2, usable), false};
  }
  if (columns_fit(3, usable)) return {column_x(2, usable), row_y(0, usable), false};
  if (rows_fit(3, usable)) return {column_x(0, usable), row_y(2, usable), false};
  return {usable.x + std::max(0, (usable.width - outer_width) / 2),
          usable.y + std::max(0, (usable.height - outer_height) / 2), true};
}

#if EMAP_HAVE_SDL

namespace {

// A lost connection to the X server (the server ended, or its machine went away) makes Xlib call
// its I/O error handler, after which Xlib ends the program, unless the handler never returns.
// This one jumps back to where the page windows last went into SDL. A request the server refuses
// (a window destroyed from outside, say) makes Xlib call its error handler, whose default ends the
// program; this one marks the display failed and returns. Either way the page windows call SDL
// no more from then on, not even to close the windows, since a call could wait for ever on a
// server that is gone or a window that is, and the run goes on as a headless one: the dialogue
// and the files stay as they are.
bool request_refused = false;
bool windows_given_up = false;
sigjmp_buf* back_from_lost_connection = nullptr;

#if EMAP_WATCH_X_CONNECTION
XIOErrorHandler previous_io_error_handler = nullptr;

int on_lost_connection(Display* x_display) {
  if (back_from_lost_connection != nullptr) siglongjmp(*back_from_lost_connection, 1);
  return previous_io_error_handler != nullptr ? previous_io_error_handler(x_display) : 0;
}

int on_refused_request(Display*, XErrorEvent*) {
  request_refused = true;
  return 0;
}

// SDL loads libX11 itself; the handlers are set in that same library, after SDL set its own.
void watch_x_connection() {
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (x11 == nullptr) return;
  using SetIoHandler = XIOErrorHandler (*)(XIOErrorHandler);
  if (auto set_handler = reinterpret_cast<SetIoHandler>(dlsym(x11, "XSetIOErrorHandler"))) {
    previous_io_error_handler = set_handler(on_lost_connection);
  }
  using SetHandler = XErrorHandler (*)(XErrorHandler);
  if (auto set_handler = reinterpret_cast<SetHandler>(dlsym(x11, "XSetErrorHandler"))) {
    set_handler(on_refused_request);
  }
  dlclose(x11);
}
#else
void watch_x_connection() {}
#endif

void give_up_windows(const char* why) {
  windows_given_up = true;
  back_from_lost_connection = nullptr;
  std::fprintf(stderr, "emap: note: page windows no longer shown: %s\n", why);
  std::fflush(stderr);
}

// Runs `work`, which calls SDL, unless the windows were given up; when the connection is lost
// during `work`, comes back here. `work` holds nothing that needs destroying, since the way back
// skips it.
template <class Work>
void guarded(Work&& work) {
  if (windows_given_up) return;
  sigjmp_buf back;
  if (sigsetjmp(back, 0) != 0) {
    give_up_windows("the connection to the display was lost");
    return;
  }
  back_from_lost_connection = &back;
  work();
  back_from_lost_connection = nullptr;
  if (request_refused) give_up_windows("the display refused a request on them");
}

// Bytes from one row of a shown page to the next: its pixels, padded to a multiple of four.
constexpr std::size_t shown_pitch = (page_width * 3 + 3) / 4 * 4;

// One page window on the desktop and what it last showed.
struct ShownPage {
  PageWindow* page = nullptr;
  SDL_Window* window = nullptr;
  SDL_Surface* image = nullptr;      // `pixels`, seen as an SDL surface
  std::vector<std::uint8_t> pixels;  // the page image's rows, top-down, as last shown
  std::uint64_t shown_changes = 0;
  bool minimised_place = false;
};

class SdlDisplay final : public DesktopDisplay {
 public:
  explicit SdlDisplay(ScreenArea usable) : usable_(usable) {}
  // After a lost connection or a refused request SDL is left as it stands, since its every call
  // on a window could wait for ever; only the surfaces around the page images, plain memory, are
  // freed.
  ~SdlDisplay() override {
    for (ShownPage& shown : shown_) SDL_FreeSurface(shown.image);
    guarded([this] {
      for (ShownPage& shown : shown_) SDL_DestroyWindow(shown.window);
      SDL_Quit();
    });
  }
  SdlDisplay(const SdlDisplay&) = delete;
  SdlDisplay& operator=(const SdlDisplay&) = delete;

  void opened(PageWindow& page) override {
    guarded([this, &page] {
      ShownPage* shown = find(page);
      if (shown == nullptr) {
        shown = create(page);
        if (shown == nullptr) return;
      } else if ((SDL_GetWindowFlags(shown->window) & SDL_WINDOW_HIDDEN) != 0) {
        // Closed by the operator: opening the unit again brings it back.
        SDL_ShowWindow(shown->window);
        if (shown->minimised_place) SDL_MinimizeWindow(shown->window);
      }
      show(*shown);
      handle_events();
    });
  }

  void page_complete(PageWindow& page) override {
    guarded([this, &page] {
      if (ShownPage* shown = find(page)) show(*shown);
      handle_events();
    });
  }

  void keep_alive() override {
    guarded([this] {
      handle_events();
      for (ShownPage& shown : shown_) {
        if (shown.shown_changes != shown.page->changes) show(shown);
      }
    });
  }

 private:
  ShownPage* find(const PageWindow& page) {
    for (ShownPage& shown : shown_) {
      if (shown.page == &page) return &shown;
    }
    return nullptr;
  }

  ShownPage* find(std::uint32_t window_id) {
    for (ShownPage& shown : shown_) {
      if (SDL_GetWindowID(shown.window) == window_id) return &shown;
    }
    return nullptr;
  }

  // A window that cannot be made leaves its unit off the desktop: drawing failures are silent,
  // and the page is still drawn and saved.
  ShownPage* create(PageWindow& page) {
    const WindowPlace place = page_window_place(page.unit, usable_);
    char title[32];
    std::snprintf(title, sizeof title, "Unit %d", page.unit);
    Uint32 flags = SDL_WINDOW_SHOWN;
    if (place.minimised) flags |= SDL_WINDOW_MINIMIZED;
    SDL_Window* window = SDL_CreateWindow(title, place.x, place.y, page_width, page_height, flags);
    if (window == nullptr) return nullptr;
    // The page's rows, B, G, R, copied from the image when shown; SDL reads them as a blit
    // source.
    std::vector<std::uint8_t> pixels(shown_pitch * page_height);
    SDL_Surface* image =
        SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), page_width, page_height, 24,
                                           static_cast<int>(shown_pitch), SDL_PIXELFORMAT_BGR24);
    if (image == nullptr) {
      SDL_DestroyWindow(window);
      return nullptr;
    }
    shown_.push_back({&page, window, image, std::move(pixels), 0, place.minimised});
    return &shown_.back();
  }

  // Copies the page image into the window, one pixel to one pixel. A window that a window
  // manager has made larger shows white around the page; a smaller one shows its top-left part.
  void show(ShownPage& shown) {
    SDL_Surface* target = SDL_GetWindowSurface(shown.window);
    if (target == nullptr) return;
    if (target->w != page_width || target->h != page_height) {
      SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0xff, 0xff, 0xff));
    }
    for (int y = 0; y < page_height; ++y) {
      shown.page->image.copy_row(0, page_width - 1, y, shown.pixels.data() + y * shown_pitch);
    }
    SDL_BlitSurface(shown.image, nullptr, target, nullptr);
    SDL_UpdateWindowSurface(shown.window);
    shown.shown_changes = shown.page->changes;
  }

  void handle_events() {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
      if (event.type != SDL_WINDOWEVENT) continue;
      ShownPage* shown = find(event.window.windowID);
      if (shown == nullptr) continue;
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          // Hidden, not ended: the program goes on, and the next open shows it again.
          SDL_HideWindow(shown->window);
          break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESTORED:
          show(*shown);
          break;
        default:
          break;
      }
    }
  }

  ScreenArea usable_;
  std::vector<ShownPage> shown_;
};

// The video drivers to try: X11 where DISPLAY names a server, Wayland where WAYLAND_DISPLAY
// names one. Never any other (a console's own frame buffer, say), which would take the screen.
std::string video_drivers(const DisplaySettings& settings) {
  std::string drivers;
  if (!settings.x_display.empty()) drivers = "x11";
  if (!settings.wayland_display.empty()) drivers += drivers.empty() ? "wayland" : ",wayland";
  return drivers;
}

ScreenArea usable_area() {
  SDL_Rect rect{0, 0, 0, 0};
  if (SDL_GetDisplayUsableBounds(0, &rect) != 0 && SDL_GetDisplayBounds(0, &rect) != 0) {
    rect = SDL_Rect{0, 0, 1920, 1080};
  }
  return {rect.x, rect.y, rect.w, rect.h};
}

}  // namespace

std::unique_ptr<DesktopDisplay> open_desktop_display(const DisplaySettings& settings) {
  if (settings.headless) return nullptr;
  const std::string drivers = video_drivers(settings);
  if (drivers.empty()) return nullptr;
  SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
  // Ctrl-C and the other signals end the program as they do without windows.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The program waits for typing for long stretches: the screen saver keeps working.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  // The pages are documents on the desktop, composited like any other window.
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  // Showing a window leaves the keyboard with the console, where the platform allows it (on X11
  // the window manager decides); the windows never raise themselves.
  SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, "1");
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  SDL_SetHint(SDL_HINT_APP_NAME, "emap");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "emap: note: page windows not shown: %s\n", SDL_GetError());
    std::fflush(stderr);
    return nullptr;
  }
  // On X11 the window surface goes straight to the server, without a 3D renderer in between:
  // exact pixels, and no graphics driver to load.
  if (const char* driver = SDL_GetCurrentVideoDriver();
      driver != nullptr && std::strcmp(driver, "x11") == 0) {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    watch_x_connection();
  }
  return std::make_unique<SdlDisplay>(usable_area());
}

#else

std::unique_ptr<DesktopDisplay> open_desktop_display(const DisplaySettings&) {
  return nullptr;
}

#endif

}  // namespace emap::platform

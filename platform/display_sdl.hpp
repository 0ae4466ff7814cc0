// The page windows on the desktop: every opened unit shown in a window of its own, titled
// "Unit N", that shows the unit's off-screen page image pixel for pixel.
//
// DesktopDisplay: the on-screen side of the page windows, kept alive while the console waits
// open_desktop_display: the desktop's page windows, or none when the run is headless
// headless_by_setting: whether the option or the environment asks for a headless run
// page_window_place: where the window of a unit first appears on a screen
//
// The off-screen images stay the one source of truth: the windows only show them, and the saved
// bitmaps come from them, so a run with windows and one without give the same pages and files.
// The windows never raise themselves: the operator types in the console and arranges the windows.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/surface.hpp"

namespace emap::platform {

class DesktopDisplay : public PageDisplay {
 public:
  // Handles what happened to the windows (exposed, moved, closed) and shows each page whose
  // image changed since it was last shown. The console calls it while it waits for a line.
  virtual void keep_alive() = 0;
};

// Whether and where the page windows go, as the options and the environment say.
struct DisplaySettings {
  bool headless = false;
  std::string x_display;        // DISPLAY
  std::string wayland_display;  // WAYLAND_DISPLAY
};

// The page windows on the desktop, or null when the run is headless: when `settings` say so, or
// name no display, or the program is built without SDL2. When SDL2 cannot start on the display
// named, it is null too, after one note on standard error; standard output is never touched.
// Should the connection to an X display be lost later, or the display refuse a request (a window
// closed from outside, say), the windows are no longer shown, after one such note, and the run
// goes on as a headless one.
std::unique_ptr<DesktopDisplay> open_desktop_display(const DisplaySettings& settings);

// --headless, or a setting (EMAP_HEADLESS) of anything but "" or "0".
bool headless_by_setting(bool headless_option, std::string_view setting);

// A rectangle of the screen in pixels: the part that windows may use.
struct ScreenArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Where a window's top-left corner first goes (its frame, where a window manager draws one).
// `minimised`: the window has no place of its own on this screen and starts as an icon.
struct WindowPlace {
  int x = 0;
  int y = 0;
  bool minimised = false;
};

// The four map pages stand two by two in reading order (units 12 and 13 above, 14 and 15 below);
// the empty page of unit 0 stands to the right of them, else below them. Where the screen is too
// small for two columns or two rows, the second column or row moves in from the far edge and the
// pages overlap in the middle; unit 0, which never shows anything, then starts minimised.
// Other units stand in the place of unit 0.
WindowPlace page_window_place(int unit, ScreenArea usable);

// What a window takes on the screen beyond its 1001 x 631 page, allowed for in the layout: a
// window manager's title bar and borders, and a gap between windows.
inline constexpr int frame_title = 32;
inline constexpr int frame_border = 4;
inline constexpr int window_gap = 8;

}  // namespace emap::platform

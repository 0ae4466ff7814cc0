// Test support for the page windows: a virtual X screen of the tests' own, and what an outside
// observer sees of the windows on it.
//
// VirtualScreen: an Xvfb server on a free display, ended after the tests
// find_page_windows: the windows titled "Unit N" on a screen, with their geometry and state
// window_image: the pixels a window shows, taken with xwd
// read_bmp: the pixels of a saved page bitmap
// ask_window_to_close: what a window manager sends when the operator closes a window
// eventually: polls a condition until it holds or the time runs out
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/live_program.hpp"

namespace emap::test {

class VirtualScreen {
 public:
  // Starts Xvfb with one screen of width x height pixels at 24 bits and waits until it accepts
  // clients; null when it does not start within a few seconds.
  static std::unique_ptr<VirtualScreen> start(int width, int height);
  const std::string& display() const { return display_; }

 private:
  explicit VirtualScreen(std::unique_ptr<LiveProgram> server) : server_(std::move(server)) {}
  std::unique_ptr<LiveProgram> server_;
  std::string display_;
};

struct ScreenWindow {
  unsigned long id = 0;
  int unit = -1;
  int x = 0;  // on the screen
  int y = 0;
  int width = 0;
  int height = 0;
  bool viewable = false;
};

// Every window titled "Unit N" on `display`, in no particular order.
std::vector<ScreenWindow> find_page_windows(const std::string& display);

// The one window of `unit`, when there is exactly one.
std::optional<ScreenWindow> find_page_window(const std::string& display, int unit);

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // rows top-down, bytes R, G, B
  const std::uint8_t* pixel(int x, int y) const {
    return rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3;
  }
};

// What the window shows on the screen now; empty when xwd fails.
RgbImage window_image(const std::string& display, unsigned long window);

// A 24-bit bottom-up BMP file as an image; empty when the file is not one.
RgbImage read_bmp(const std::filesystem::path& file);

// Writes `image` as a binary PPM file, for a look at what a failing check saw.
void write_ppm(const RgbImage& image, const std::filesystem::path& file);

// Sends the window the WM_DELETE_WINDOW message, as a window manager does when the operator
// clicks its close button. False when libX11 cannot be loaded or the display not opened.
bool ask_window_to_close(const std::string& display, unsigned long window);

template <class Condition>
bool eventually(Condition&& condition,
                std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace emap::test

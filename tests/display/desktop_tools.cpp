// VirtualScreen: Xvfb on the display number it picks itself (-displayfd)
// find_page_windows: xwininfo's window tree, read for the "Unit N" titles
// window_image: an XWD dump decoded from its header (big-endian fields) and pixel masks
// read_bmp, write_ppm: the page bitmaps, and pictures of what a check saw
// ask_window_to_close: WM_DELETE_WINDOW through libX11, loaded when needed
#include "tests/display/desktop_tools.hpp"

#include <dlfcn.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#if __has_include(<X11/Xlib.h>)
#include <X11/Xlib.h>
// Defined only when the Xlib header is present; the header supplies just the types and constants,
// and libX11 itself is loaded at run time in ask_window_to_close, which returns false when this is
// undefined.
#define EMAP_TEST_HAVE_XLIB 1
#endif

namespace emap::test {

namespace {

// The environment list handed to run_program names only DISPLAY, pointing each X tool at the
// chosen screen.
std::vector<std::string> display_env(const std::string& display) {
  return {"DISPLAY=" + display};
}

// Formats an X window id as 0x-prefixed lowercase hex, e.g. 2097154 becomes "0x200002", the form
// xwininfo prints and that -id accepts.
std::string hex_id(unsigned long id) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%lx", id);
  return text;
}

// Most significant byte first; the caller must ensure at + 4 fits in bytes, e.g. 00 00 00 64 gives
// 100.
std::uint32_t big_endian_32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int k = 0; k < 4; ++k) {
    value = (value << 8) | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(k)]);
  }
  return value;
}

// The last of the count bytes is most significant, e.g. {0x36, 0, 0, 0} gives 54; count must be at
// most 4.
std::uint32_t little_endian(const std::uint8_t* bytes, int count) {
  std::uint32_t value = 0;
  for (int k = count - 1; k >= 0; --k) value = (value << 8) | bytes[k];
  return value;
}

std::uint32_t big_endian(const std::uint8_t* bytes, int count) {
  std::uint32_t value = 0;
  for (int k = 0; k < count; ++k) value = (value << 8) | bytes[k];
  return value;
}

// The 8-bit channel that `mask` selects from a pixel value.
std::uint8_t channel(std::uint32_t value, std::uint32_t mask) {
  // A zero mask would make the shift search below loop forever, so it yields 0 first.
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1u) == 0) ++shift;
  const std::uint32_t bits = mask >> shift;
  const std::uint32_t level = (value & mask) >> shift;
  // An 8-bit mask such as 0xff0000 (shift 16) returns the level as is; narrower channels are
  // scaled to 0..255, e.g. mask 0xf800 gives shift 11, bits 31, and level 16 becomes 16 * 255 / 31
  // = 131.
  return static_cast<std::uint8_t>(bits == 0xff ? level : level * 255 / bits);
}

}  // namespace

// Starts a 24-bit Xvfb with TCP listening off and -noreset, so the server keeps running when
// clients disconnect; it returns nullptr if no display number arrives within 15 seconds.
std::unique_ptr<VirtualScreen> VirtualScreen::start(int width, int height) {
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  auto server = std::make_unique<LiveProgram>(
      std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0", screen, "-nolisten",
                               "tcp", "-noreset"},
      std::vector<std::string>{}, false);
  // Xvfb writes its display number once it accepts clients.
  if (!server->expect("\n", std::chrono::seconds(15))) return nullptr;
  std::string number = server->out();
  // Keeps only the text before the newline, e.g. "99\n" becomes "99" and the display ":99".
  number.erase(number.find('\n'));
  std::unique_ptr<VirtualScreen> virtual_screen(new VirtualScreen(std::move(server)));
  virtual_screen->display_ = ":" + number;
  return virtual_screen;
}

// Lists every window in the tree whose title holds "Unit N", parsing id, unit, size and offset
// from each line; lines that fail any parse are skipped, and each kept window costs one more
// xwininfo call for its map state.
std::vector<ScreenWindow> find_page_windows(const std::string& display) {
  std::vector<ScreenWindow> windows;
  const RunResult tree = run_program({"xwininfo", "-root", "-tree"}, "", display_env(display), 20);
  std::istringstream lines(tree.out);
  std::string line;
  while (std::getline(lines, line)) {
    // 0x200002 "Unit 12": ("emap" "emap")  1001x631+0+0  +0+0
    const std::size_t title = line.find("\"Unit ");
    if (title == std::string::npos) continue;
    while (line.back() == ' ' || line.back() == '\r') line.pop_back();
    ScreenWindow window;
    std::istringstream fields(line);
    std::string id;
    fields >> id;
    // Base 16 lets stoul accept the leading "0x" of ids such as "0x200002".
    window.id = std::stoul(id, nullptr, 16);
    if (std::sscanf(line.c_str() + title, "\"Unit %d\":", &window.unit) != 1) continue;
    const std::size_t last = line.find_last_of(' ');
    // For "... 1001x631+0+0  +0+0", last is the space before "+0+0"; stepping back over the double
    // space and finding the previous space isolates "1001x631+0+0", so width 1001, height 631, and
    // x, y come from the second pair, "+0+0".
    const std::size_t size = line.find_last_of(' ', line.find_last_not_of(' ', last - 1));
    int x = 0, y = 0;
    if (std::sscanf(line.c_str() + size + 1, "%dx%d", &window.width, &window.height) != 2 ||
        std::sscanf(line.c_str() + last + 1, "%d%d", &x, &y) != 2) {
      continue;
    }
    window.x = x;
    window.y = y;
    const RunResult info =
        run_program({"xwininfo", "-id", hex_id(window.id)}, "", display_env(display), 20);
    // Any map state other than IsViewable, such as an unmapped window, leaves viewable false.
    window.viewable = info.out.find("Map State: IsViewable") != std::string::npos;
    windows.push_back(window);
  }
  return windows;
}

// Returns nullopt both when no window carries the unit and when two or more do, so callers never
// pick one of several matches.
std::optional<ScreenWindow> find_page_window(const std::string& display, int unit) {
  std::optional<ScreenWindow> found;
  for (const ScreenWindow& window : find_page_windows(display)) {
    if (window.unit != unit) continue;
    if (found) return std::nullopt;
    found = window;
  }
  return found;
}

RgbImage window_image(const std::string& display, unsigned long window) {
  const RunResult dump =
      run_program({"xwd", "-silent", "-id", hex_id(window)}, "", display_env(display), 20);
  RgbImage image;
  const std::string& xwd = dump.out;
  // The 100-byte minimum covers the 25 header fields read below, keeping each field read in
  // bounds.
  if (dump.status != 0 || xwd.size() < 100) return image;
  // The header: 25 big-endian 32-bit fields, then the window name up to header_size.
  auto field = [&](int k) { return big_endian_32(xwd, static_cast<std::size_t>(k) * 4); };
  const std::uint32_t header_size = field(0), format = field(2), width = field(4),
                      height = field(5), byte_order = field(7), bits_per_pixel = field(11),
                      bytes_per_line = field(12), red_mask = field(14), green_mask = field(15),
                      blue_mask = field(16), colours = field(19);
  constexpr std::uint32_t z_pixmap = 2;
  // Pixel data follows the colour map, e.g. header_size 108 and 256 colours put it at 108 + 3072 =
  // 3180.
  const std::size_t data = header_size + std::size_t{colours} * 12;  // 12 bytes per colour
  // Only ZPixmap dumps at 24 or 32 bits per pixel are decoded, and every row must lie inside the
  // dump; anything else returns the empty image.
  if (format != z_pixmap || (bits_per_pixel != 32 && bits_per_pixel != 24) ||
      xwd.size() < data + std::size_t{bytes_per_line} * height) {
    return image;
  }
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.rgb.resize(std::size_t{width} * height * 3);
  const int bytes = static_cast<int>(bits_per_pixel / 8);
  const auto* pixels = reinterpret_cast<const std::uint8_t*>(xwd.data() + data);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      // Rows are stepped by bytes_per_line, not width * bytes, since dump rows may carry padding.
      const std::uint8_t* p = pixels + std::size_t{y} * bytes_per_line + std::size_t{x} * bytes;
      // Byte order 0 is X11's LSBFirst.
      const std::uint32_t value = byte_order == 0 ? little_endian(p, bytes) : big_endian(p, bytes);
      std::uint8_t* out = image.rgb.data() + (std::size_t{y} * width + x) * 3;
      out[0] = channel(value, red_mask);
      out[1] = channel(value, green_mask);
      out[2] = channel(value, blue_mask);
    }
  }
  return image;
}

RgbImage read_bmp(const std::filesystem::path& file) {
  const std::string bmp = read_file_bytes(file);
  RgbImage image;
  // 54 bytes is the 14-byte file header plus the 40-byte info header whose fields are read at
  // offsets 10, 18, 22 and 28.
  if (bmp.size() < 54 || bmp[0] != 'B' || bmp[1] != 'M') return image;
  const auto* b = reinterpret_cast<const std::uint8_t*>(bmp.data());
  const std::uint32_t offset = little_endian(b + 10, 4);
  const auto width = static_cast<std::int32_t>(little_endian(b + 18, 4));
  const auto height = static_cast<std::int32_t>(little_endian(b + 22, 4));
  const std::uint32_t bits = little_endian(b + 28, 2);
  // Rows are padded to a multiple of 4 bytes, e.g. width 5 needs 15 bytes and takes 16.
  const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
  // A negative height, a top-down bitmap, is rejected along with anything not 24-bit.
  if (bits != 24 || width <= 0 || height <= 0 ||
      bmp.size() < offset + stride * static_cast<std::size_t>(height)) {
    return image;
  }
  image.width = width;
  image.height = height;
  image.rgb.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  for (int y = 0; y < height; ++y) {
    // Rows bottom-up, pixels as B, G, R.
    const std::uint8_t* row = b + offset + stride * static_cast<std::size_t>(height - 1 - y);
    for (int x = 0; x < width; ++x) {
      std::uint8_t* out = image.rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3;
      out[0] = row[x * 3 + 2];
      out[1] = row[x * 3 + 1];
      out[2] = row[x * 3];
    }
  }
  return image;
}

// Writes a binary P6 header and then the RGB bytes, which are already top-down and R, G, B as PPM
// expects; open or write failures are not reported.
void write_ppm(const RgbImage& image, const std::filesystem::path& file) {
  std::ofstream out(file, std::ios::binary);
  out << "P6\n" << image.width << ' ' << image.height << "\n255\n";
  out.write(reinterpret_cast<const char*>(image.rgb.data()),
            static_cast<std::streamsize>(image.rgb.size()));
}

// Sends WM_PROTOCOLS / WM_DELETE_WINDOW as a ClientMessage over a fresh connection; with
// NoEventMask the event goes to the client that created the window, and true means only that
// XSendEvent succeeded, not that the window closed.
bool ask_window_to_close(const std::string& display, unsigned long window) {
#if EMAP_TEST_HAVE_XLIB
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (x11 == nullptr) return false;
  auto open_display = reinterpret_cast<Display* (*)(const char*)>(dlsym(x11, "XOpenDisplay"));
  auto intern_atom =
      reinterpret_cast<Atom (*)(Display*, const char*, Bool)>(dlsym(x11, "XInternAtom"));
  auto send_event =
      reinterpret_cast<Status (*)(Display*, Window, Bool, long, XEvent*)>(dlsym(x11, "XSendEvent"));
  auto sync = reinterpret_cast<int (*)(Display*, Bool)>(dlsym(x11, "XSync"));
  auto close_display = reinterpret_cast<int (*)(Display*)>(dlsym(x11, "XCloseDisplay"));
  bool sent = false;
  // All five symbols are required; if any is missing nothing is sent, but the library is still
  // closed.
  if (open_display != nullptr && intern_atom != nullptr && send_event != nullptr &&
      sync != nullptr && close_display != nullptr) {
    if (Display* connection = open_display(display.c_str())) {
      XEvent event{};
      event.xclient.type = ClientMessage;
      event.xclient.window = window;
      event.xclient.message_type = intern_atom(connection, "WM_PROTOCOLS", False);
      event.xclient.format = 32;
      event.xclient.data.l[0] =
          static_cast<long>(intern_atom(connection, "WM_DELETE_WINDOW", False));
      event.xclient.data.l[1] = CurrentTime;
      sent = send_event(connection, window, False, NoEventMask, &event) != 0;
      // XSync waits for the server to process the send before the connection is closed.
      sync(connection, False);
      close_display(connection);
    }
  }
  // Closed only after the connection is done, since the function pointers point into this library.
  dlclose(x11);
  return sent;
#else
  (void)display;
  (void)window;
  return false;
#endif
}

}  // namespace emap::test

// The drawing-surface operations on the current page window, and the atomic page save.
#include "platform/surface.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace emap::platform {

namespace {

int physical_x(const PageWindow& w, std::int16_t x) {
  return x + w.origin.x;
}
int physical_y(const PageWindow& w, std::int16_t y) {
  return y + w.origin.y;
}

// The temporary file a save writes before it is renamed over the target: same folder, so the
// rename replaces the target in one step.
std::string temporary_name(const std::string& file, unsigned count) {
  return file + ".tmp." + std::to_string(getpid()) + "." + std::to_string(count);
}

bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t done = write(fd, data, size);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    data += done;
    size -= static_cast<std::size_t>(done);
  }
  return true;
}

int warn_not_saved(const std::string& file, int error) {
  std::fprintf(stderr, "emap: warning: page image not saved: %s: %s\n", file.c_str(),
               std::strerror(error));
  std::fflush(stderr);
  return -1;
}

}  // namespace

int OPEN_PAGE_WINDOW(Surface& surface, int unit) {
  for (auto& window : surface.windows) {
    if (window->unit == unit) {
      surface.current = window.get();
      if (surface.display != nullptr) surface.display->opened(*window);
      return 0;
    }
  }
  surface.windows.push_back(std::make_unique<PageWindow>());
  surface.current = surface.windows.back().get();
  surface.current->unit = unit;
  if (surface.display != nullptr) surface.display->opened(*surface.current);
  return 0;
}

Rgb SET_BACKGROUND_COLOR(Surface& surface, Rgb color) {
  if (surface.current == nullptr) return 0;
  return std::exchange(surface.current->background_color, color & 0xffffff);
}

void CLEAR_PAGE(Surface& surface) {
  PageWindow* w = surface.current;
  if (w == nullptr) return;
  const std::uint8_t r = red_of(w->background_color), g = green_of(w->background_color),
                     b = blue_of(w->background_color);
  std::uint8_t* p = w->image.rgb.data();
  std::uint8_t* end = p + w->image.rgb.size();
  if (r == g && g == b) {
    std::memset(p, r, w->image.rgb.size());
  } else {
    for (; p != end; p += 3) {
      p[0] = r;
      p[1] = g;
      p[2] = b;
    }
  }
  ++w->changes;
}

int INIT_FONTS(Surface& surface) {
  return surface.fonts.init();
}

int SELECT_FONT(Surface& surface, std::string_view option) {
  if (surface.current == nullptr) return -1;
  const int font = surface.fonts.select(option);
  if (font > 0) surface.current->font = font;
  return font;
}

Rgb SET_DRAW_COLOR(Surface& surface, Rgb color) {
  if (surface.current == nullptr) return 0;
  return std::exchange(surface.current->draw_color, color & 0xffffff);
}

Point MOVE_TO(Surface& surface, std::int16_t x, std::int16_t y) {
  if (surface.current == nullptr) return {};
  return std::exchange(surface.current->position, Point{x, y});
}

int LINE_TO(Surface& surface, std::int16_t x, std::int16_t y) {
  PageWindow* w = surface.current;
  if (w == nullptr) return 0;
  draw_line(w->image, physical_x(*w, w->position.x), physical_y(*w, w->position.y),
            physical_x(*w, x), physical_y(*w, y), w->draw_color);
  w->position = Point{x, y};
  ++w->changes;
  return 1;
}

void DRAW_TEXT(Surface& surface, std::string_view text) {
  PageWindow* w = surface.current;
  if (w == nullptr) return;
  const int advance = surface.fonts.draw(w->font, w->image, physical_x(*w, w->position.x),
                                         physical_y(*w, w->position.y), w->draw_color, text);
  // The position is a 16-bit pixel coordinate: it wraps as the run-time's did.
  w->position.x = static_cast<std::int16_t>(static_cast<std::uint16_t>(w->position.x + advance));
  ++w->changes;
}

Point SET_VIEW_ORIGIN(Surface& surface, std::int16_t x, std::int16_t y) {
  if (surface.current == nullptr) return {};
  return std::exchange(surface.current->origin, Point{x, y});
}

int SAVE_PAGE_IMAGE(Surface& surface, const std::string& file, std::int16_t x1, std::int16_t y1,
                    std::int16_t x2, std::int16_t y2) {
  PageWindow* w = surface.current;
  if (w == nullptr) return -1;
  encode_bmp(w->image, physical_x(*w, x1), physical_y(*w, y1), physical_x(*w, x2),
             physical_y(*w, y2), surface.bmp_bytes);
  if (surface.display != nullptr) surface.display->page_complete(*w);
  const std::string temporary = temporary_name(file, surface.save_count++);
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return warn_not_saved(file, errno);
  const bool written = write_all(fd, surface.bmp_bytes.data(), surface.bmp_bytes.size());
  const int write_error = errno;
  if (close(fd) != 0 || !written) {
    const int error = written ? errno : write_error;
    unlink(temporary.c_str());
    return warn_not_saved(file, error);
  }
  if (std::rename(temporary.c_str(), file.c_str()) != 0) {
    const int error = errno;
    unlink(temporary.c_str());
    return warn_not_saved(file, error);
  }
  return 0;
}

}  // namespace emap::platform

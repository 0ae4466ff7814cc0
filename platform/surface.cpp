// The drawing-surface operations on the current page window, and the page saves.
#include "platform/surface.hpp"

#include <algorithm>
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

PenPoint pen_point(const PageWindow& w, Point point, ExactPoint exact) {
  return {physical_x(w, point.x), physical_y(w, point.y),
          ExactPoint{exact.x + w.origin.x, exact.y + w.origin.y}};
}

// The window's image, made first if it has none yet (a window of a shared page image that has
// not been cleared, or has handed its image on).
PageImage& image_of(PageWindow& w) {
  if (!w.image.made()) w.image = PageImage();
  return w.image;
}

int warn_not_saved(const std::string& file, int error) {
  return warn_page_not_saved(file, std::strerror(error));
}

void draw_kept_steps(Surface& surface, PageImage& image) {
  RasterPage page(image, surface.fonts);
  for (const KeptStep& step : surface.kept_steps) {
    if (step.text) {
      page.text(step.font, step.x0, step.y0, step.color, step.characters);
    } else {
      page.line({step.x0, step.y0, {}}, {step.x1, step.y1, {}}, step.color);
    }
  }
  surface.kept_steps.clear();
}

// A drawing other than a line or text while a kept drawing is begun: the kept drawing's steps
// so far are drawn at once, and the rest of it as usual.
void stop_keeping(Surface& surface) {
  if (!surface.keeping) return;
  surface.keeping = false;
  if (surface.current != nullptr) draw_kept_steps(surface, image_of(*surface.current));
  surface.kept_steps.clear();
}

}  // namespace

int warn_page_not_saved(const std::string& file, std::string_view reason) {
  std::fprintf(stderr, "emap: warning: page image not saved: %s: %.*s\n", file.c_str(),
               static_cast<int>(reason.size()), reason.data());
  std::fflush(stderr);
  return -1;
}

int OPEN_PAGE_WINDOW(Surface& surface, int unit) {
  stop_keeping(surface);
  for (auto& window : surface.windows) {
    if (window->unit == unit) {
      surface.current = window.get();
      if (surface.display != nullptr) surface.display->opened(*window);
      return 0;
    }
  }
  // A window of the shared image gets its image when it is first cleared.
  surface.windows.push_back(surface.shared_page_image
                                ? std::make_unique<PageWindow>(PageImage(PageImage::Unmade{}))
                                : std::make_unique<PageWindow>());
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
  stop_keeping(surface);
  if (surface.shared_page_image) {
    if (surface.last_cleared != nullptr && surface.last_cleared != w) {
      std::swap(w->image, surface.last_cleared->image);
    }
    surface.last_cleared = w;
  }
  RasterPage(image_of(*w), surface.fonts).clear(w->background_color);
  if (w->vector) w->vector->clear(w->background_color);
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
  return move_to_exact(surface, Point{x, y}, ExactPoint{x * 1.0, y * 1.0});
}

Point move_to_exact(Surface& surface, Point point, ExactPoint exact) {
  if (surface.current == nullptr) return {};
  surface.current->exact_position = exact;
  return std::exchange(surface.current->position, point);
}

int LINE_TO(Surface& surface, std::int16_t x, std::int16_t y) {
  return line_to_exact(surface, Point{x, y}, ExactPoint{x * 1.0, y * 1.0});
}

int line_to_exact(Surface& surface, Point point, ExactPoint exact) {
  PageWindow* w = surface.current;
  if (w == nullptr) return 0;
  const PenPoint from = pen_point(*w, w->position, w->exact_position);
  const PenPoint to = pen_point(*w, point, exact);
  if (surface.keeping) {
    surface.kept_steps.push_back({false, from.x, from.y, to.x, to.y, w->draw_color, 0, {}});
  } else {
    RasterPage(image_of(*w), surface.fonts).line(from, to, w->draw_color);
  }
  if (w->vector) w->vector->line(from, to, w->draw_color);
  w->position = point;
  w->exact_position = exact;
  ++w->changes;
  return 1;
}

int line_to_styled(Surface& surface, Point point, ExactPoint exact, LineStyle style) {
  PageWindow* w = surface.current;
  if (w == nullptr) return 0;
  stop_keeping(surface);
  const PenPoint from = pen_point(*w, w->position, w->exact_position);
  const PenPoint to = pen_point(*w, point, exact);
  RasterPage(image_of(*w), surface.fonts).styled_line(from, to, w->draw_color, style);
  if (w->vector) w->vector->styled_line(from, to, w->draw_color, style);
  w->position = point;
  w->exact_position = exact;
  ++w->changes;
  return 1;
}

void fill_polygon(Surface& surface, std::span<const Point> points,
                  std::span<const ExactPoint> exact) {
  PageWindow* w = surface.current;
  if (w == nullptr || points.size() != exact.size()) return;
  stop_keeping(surface);
  thread_local std::vector<PenPoint> pens;
  pens.clear();
  for (std::size_t k = 0; k < points.size(); ++k)
    pens.push_back(pen_point(*w, points[k], exact[k]));
  RasterPage(image_of(*w), surface.fonts).polygon(pens, w->draw_color);
  if (w->vector) w->vector->polygon(pens, w->draw_color);
  ++w->changes;
}

void DRAW_TEXT(Surface& surface, std::string_view text) {
  PageWindow* w = surface.current;
  if (w == nullptr) return;
  const int x = physical_x(*w, w->position.x), y = physical_y(*w, w->position.y);
  int advance = 0;
  if (surface.keeping) {
    surface.kept_steps.push_back({true, x, y, 0, 0, w->draw_color, w->font, std::string(text)});
    advance = surface.fonts.advance(w->font, text);
  } else {
    advance = RasterPage(image_of(*w), surface.fonts).text(w->font, x, y, w->draw_color, text);
  }
  if (w->vector) w->vector->text(w->font, x, y, w->draw_color, text);
  // The position is a 16-bit pixel coordinate: past 32767 it wraps around to -32768.
  w->position.x = static_cast<std::int16_t>(static_cast<std::uint16_t>(w->position.x + advance));
  w->exact_position = ExactPoint{w->position.x * 1.0, w->position.y * 1.0};
  ++w->changes;
}

void begin_kept_drawing(Surface& surface) {
  stop_keeping(surface);
  surface.keeping = surface.current != nullptr;
}

void end_kept_drawing(Surface& surface) {
  if (!surface.keeping) return;
  surface.keeping = false;
  PageImage& image = image_of(*surface.current);
  auto drawing = std::find_if(
      surface.kept_drawings.begin(), surface.kept_drawings.end(),
      [&surface](const KeptDrawing& kept) { return kept.steps == surface.kept_steps; });
  if (drawing == surface.kept_drawings.end()) {
    // Seen for the first time: drawn as usual, its pixels taken when it comes again, so that a
    // drawing that never repeats (and the first page of a run) costs no more than before.
    if (surface.kept_drawings.size() < Surface::kept_drawing_limit) {
      surface.kept_drawings.push_back({surface.kept_steps, {}});
    }
    draw_kept_steps(surface, image);
    return;
  }
  if (image.put_kept(drawing->pixels)) {
    surface.kept_steps.clear();
    return;
  }
  // Drawn as usual, and its pixels taken where they lie on the background alone.
  image.begin_keeping();
  draw_kept_steps(surface, image);
  KeptPixels pixels;
  if (image.end_keeping(pixels, ++surface.kept_pixels_taken)) drawing->pixels = std::move(pixels);
}

void keep_vector_page(Surface& surface, bool keep) {
  PageWindow* w = surface.current;
  if (w == nullptr) return;
  if (!keep) {
    w->vector.reset();
  } else if (!w->vector) {
    w->vector = std::make_unique<VectorPage>();
  }
}

Point SET_VIEW_ORIGIN(Surface& surface, std::int16_t x, std::int16_t y) {
  if (surface.current == nullptr) return {};
  return std::exchange(surface.current->origin, Point{x, y});
}

int SAVE_PAGE_IMAGE(Surface& surface, const std::string& file, std::int16_t x1, std::int16_t y1,
                    std::int16_t x2, std::int16_t y2) {
  PageWindow* w = surface.current;
  if (w == nullptr) return -1;
  stop_keeping(surface);
  const int left = physical_x(*w, x1), top = physical_y(*w, y1);
  const int right = physical_x(*w, x2), bottom = physical_y(*w, y2);
  if (surface.display != nullptr) surface.display->page_complete(*w);
  // The rows are written straight from the image where they lie on it, else from a copy.
  if (bmp_file_pieces(image_of(*w), left, top, right, bottom, surface.bmp_header,
                      surface.bmp_pieces)) {
    return save_page_file(surface, file, surface.bmp_pieces);
  }
  encode_bmp(image_of(*w), left, top, right, bottom, surface.bmp_bytes);
  return save_page_file(surface, file,
                        std::string_view(reinterpret_cast<const char*>(surface.bmp_bytes.data()),
                                         surface.bmp_bytes.size()));
}

int save_page_file(Surface& surface, const std::string& file, std::string_view bytes) {
  const iovec piece{const_cast<char*>(bytes.data()), bytes.size()};
  return save_page_file(surface, file, std::span<const iovec>(&piece, 1));
}

int save_page_file(Surface& surface, const std::string& file, std::span<const iovec> pieces) {
  const int error = surface.page_set != nullptr ? surface.page_set->stage(file, pieces)
                                                : replace_file(file, pieces, surface.sync_saves);
  return error == 0 ? 0 : warn_not_saved(file, error);
}

PageSaveSet::PageSaveSet(Surface& surface)
    : surface_(surface), set_(surface.sync_saves), outer_(surface.page_set) {
  surface_.page_set = &set_;
}

PageSaveSet::~PageSaveSet() {
  surface_.page_set = outer_;
}

int PageSaveSet::commit() {
  surface_.page_set = outer_;
  const std::vector<ReplaceSet::Failed> failed = set_.commit();
  for (const ReplaceSet::Failed& file : failed) warn_not_saved(file.target, file.error);
  return static_cast<int>(failed.size());
}

}  // namespace emap::platform

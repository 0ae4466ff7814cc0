// The drawing surface: page windows opened by unit number, each with its own off-screen image
// and drawing state, and the operations that draw on the current one.
//
// OPEN_PAGE_WINDOW: creates the unit's window on first open, makes it the current window
// SET_BACKGROUND_COLOR, CLEAR_PAGE: the colour a cleared page takes, and clearing
// INIT_FONTS, SELECT_FONT: the font list and the current font
// SET_DRAW_COLOR: the colour of lines and text
// MOVE_TO, LINE_TO: the current position, and solid 1-pixel lines with both ends set
// DRAW_TEXT: text with its cell's top-left at the current position
// SET_VIEW_ORIGIN: where viewport (0, 0) lies on the page
// begin_kept_drawing, end_kept_drawing: a drawing that pages repeat, put down again from its pixels
// SAVE_PAGE_IMAGE: a rectangle of the page as a 24-bit BMP file, replaced whole or not at all
// save_page_file: a page file's bytes, saved at once or staged into the open page set
// PageSaveSet: the files of one recording's pages, replaced together
//
// Every operation acts on the current window and returns its result; the program's callers
// ignore the results, so a drawing failure is silent there. Before any window is open the
// operations do nothing.
#pragma once

#include <sys/uio.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/fonts.hpp"
#include "platform/page_image.hpp"
#include "platform/page_sink.hpp"
#include "platform/replace_file.hpp"
#include "platform/vector_page.hpp"

namespace emap::platform {

inline constexpr std::uint32_t bmp_header_bytes = 54;
using BmpHeader = std::array<std::uint8_t, bmp_header_bytes>;

struct Point {
  std::int16_t x = 0;
  std::int16_t y = 0;
};

struct PageWindow {
  PageWindow() = default;
  explicit PageWindow(PageImage first_image) : image(std::move(first_image)) {}

  int unit = 0;
  PageImage image;
  Point position;             // viewport coordinates
  ExactPoint exact_position;  // the same point before rounding to pixels
  Rgb draw_color = black;
  Rgb background_color = white;
  int font = 0;               // 0: the default font
  Point origin;               // physical position of viewport (0, 0)
  std::uint64_t changes = 0;  // grows with every change of the image, for the display
  // The page as lines and texts as well, when a vector format of it is to be saved.
  std::unique_ptr<VectorPage> vector;
};

// The on-screen side of the page windows. The surface tells it when a window opens and when a
// page is complete; it shows the window's image and keeps the windows alive while the console
// waits (through the console's idle call).
class PageDisplay {
 public:
  virtual ~PageDisplay() = default;
  virtual void opened(PageWindow& window) = 0;
  virtual void page_complete(PageWindow& window) = 0;
};

// One raster drawing of a kept drawing (lines and texts; see begin_kept_drawing), as drawn.
struct KeptStep {
  bool text = false;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // a line's ends, or a text's place in x0, y0
  Rgb color = 0;
  int font = 0;
  std::string characters;
  bool operator==(const KeptStep&) const = default;
};

// A kept drawing's steps and the pixels they put on a cleared page.
struct KeptDrawing {
  std::vector<KeptStep> steps;
  KeptPixels pixels;
};

struct Surface {
  std::vector<std::unique_ptr<PageWindow>> windows;  // in the order of their first open
  PageWindow* current = nullptr;
  Fonts fonts;
  PageDisplay* display = nullptr;       // null when headless
  std::vector<std::uint8_t> bmp_bytes;  // reused by every save
  BmpHeader bmp_header{};               // a saved BMP file's header and its pieces
  std::vector<iovec> bmp_pieces;
  bool sync_saves = false;         // each saved file flushed to the disk before its rename
  ReplaceSet* page_set = nullptr;  // while a PageSaveSet is open: where the saves go
  // The windows' pages drawn in one image, handed to each window as it is cleared: a window's
  // pixels then last only until another window is cleared. For runs that show no window, so that
  // each page is drawn in the image just saved, still in the processor's caches, instead of in
  // its window's own, untouched since the previous recording.
  bool shared_page_image = false;
  PageWindow* last_cleared = nullptr;  // the window that holds the shared image
  // Between begin_kept_drawing and end_kept_drawing: the raster steps of the drawing, drawn at
  // its end. The drawings kept so far, at most kept_drawing_limit.
  bool keeping = false;
  std::vector<KeptStep> kept_steps;
  std::vector<KeptDrawing> kept_drawings;
  std::uint64_t kept_pixels_taken = 0;
  static constexpr std::size_t kept_drawing_limit = 64;
};

int OPEN_PAGE_WINDOW(Surface& surface, int unit);
Rgb SET_BACKGROUND_COLOR(Surface& surface, Rgb color);
void CLEAR_PAGE(Surface& surface);
int INIT_FONTS(Surface& surface);
int SELECT_FONT(Surface& surface, std::string_view option);
Rgb SET_DRAW_COLOR(Surface& surface, Rgb color);
Point MOVE_TO(Surface& surface, std::int16_t x, std::int16_t y);
int LINE_TO(Surface& surface, std::int16_t x, std::int16_t y);
void DRAW_TEXT(Surface& surface, std::string_view text);
Point SET_VIEW_ORIGIN(Surface& surface, std::int16_t x, std::int16_t y);
// MOVE_TO and LINE_TO of a point known more exactly than its whole pixels, such as a map point
// before truncation: the raster takes (x, y), the vector page the exact viewport point.
Point move_to_exact(Surface& surface, Point point, ExactPoint exact);
int line_to_exact(Surface& surface, Point point, ExactPoint exact);
// line_to_exact in a line style (two pixels wide, dashed).
int line_to_styled(Surface& surface, Point point, ExactPoint exact, LineStyle style);
// A filled polygon in the draw colour through viewport points, each a whole pixel and its exact
// point; the current position is left as it was.
void fill_polygon(Surface& surface, std::span<const Point> points,
                  std::span<const ExactPoint> exact);
// The lines and texts drawn on the current window from begin_kept_drawing to end_kept_drawing
// are a drawing that pages repeat (a map's frame, a page's titles): where the same lines and
// texts were drawn before, on a page cleared in the same colour, and nothing drawn since the
// clear lies under them, their pixels are put down as they were taken then (and left where the
// image still holds them from the page before), instead of being drawn again. The pixels are the
// same either way. Any other drawing in between draws what came before it at once.
void begin_kept_drawing(Surface& surface);
void end_kept_drawing(Surface& surface);
// Whether the current window keeps its page as lines and texts too, from its next clear on.
void keep_vector_page(Surface& surface, bool keep);
// `file` is a host path. On failure: -1 and one warning line on standard error.
int SAVE_PAGE_IMAGE(Surface& surface, const std::string& file, std::int16_t x1, std::int16_t y1,
                    std::int16_t x2, std::int16_t y2);

// Saves `bytes` as the file `file` (a host path): replaced at once, or, while a PageSaveSet is
// open, written under a temporary name until the set is committed. On failure: -1 and one warning
// line on standard error, and the file keeps its earlier contents.
int save_page_file(Surface& surface, const std::string& file, std::string_view bytes);
int save_page_file(Surface& surface, const std::string& file, std::span<const iovec> pieces);

// The files of one recording's pages, replaced together: while the set is open, the surface's
// saves are written under temporary names; commit renames them over their targets in a row, so
// that a run ending part way leaves all the old files or all the new ones. A set that is never
// committed removes its temporary files and leaves the old files as they are.
class PageSaveSet {
 public:
  explicit PageSaveSet(Surface& surface);
  ~PageSaveSet();
  PageSaveSet(const PageSaveSet&) = delete;
  PageSaveSet& operator=(const PageSaveSet&) = delete;
  // One warning line on standard error for each file that could not be replaced; returns their
  // number.
  int commit();

 private:
  Surface& surface_;
  ReplaceSet set_;
  ReplaceSet* outer_;
};
// The same warning for a page whose bytes could not be made; returns -1.
int warn_page_not_saved(const std::string& file, std::string_view reason);

// The pixels of a solid line between two physical points, clipped to the page image: both ends
// set, each pixel visited once, and only the visible part stepped through.
void draw_line(PageImage& image, int x0, int y0, int x1, int y1, Rgb color);

// The BMP file of a rectangle of physical pixels (both corners included): pixels outside the
// image are white. Replaces `bytes`.
void encode_bmp(const PageImage& image, int x1, int y1, int x2, int y2,
                std::vector<std::uint8_t>& bytes);

// The same file as pieces to be written one after the other, with no copy of the pixels: the
// header (in `header`), then the rows bottom-up straight from the image (laid out as the file's
// rows: the page as its BMP file shows it is one piece). False, with no pieces, when the
// rectangle does not lie wholly on the image or starts left of its margin; encode_bmp makes
// that file.
bool bmp_file_pieces(const PageImage& image, int x1, int y1, int x2, int y2, BmpHeader& header,
                     std::vector<iovec>& pieces);

}  // namespace emap::platform

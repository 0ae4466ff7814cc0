// What a page is drawn with: the one interface through which the surface operations place every
// clear, line and text on a page, and the raster page image that implements it.
//
// ExactPoint: a point in physical page pixels before any rounding
// PenPoint: a physical point as the raster takes it (whole pixels) and as it was meant (exact)
// LineStyle: a line's width and dashing, for the lines that are not the plain one-pixel ones
// PageSink: clear, line, styled line, filled polygon and text, as every page format takes them
// RasterPage: the page image with its fonts: the pixels the BMP and PNG files are made of
#pragma once

#include <span>
#include <string_view>

#include "platform/fonts.hpp"
#include "platform/page_image.hpp"

namespace emap::platform {

struct ExactPoint {
  double x = 0.0;
  double y = 0.0;
};

struct PenPoint {
  int x = 0;  // the whole pixel the raster sets
  int y = 0;
  ExactPoint exact;  // the same point unrounded: a map point before truncation
};

struct LineStyle {
  int width = 1;        // 1 or 2 pixels
  bool dashed = false;  // dashes of 4 pixels and gaps of 3, their phase from the page position
  bool operator==(const LineStyle&) const = default;
};

class PageSink {
 public:
  virtual ~PageSink() = default;
  // The whole page in one colour.
  virtual void clear(Rgb background) = 0;
  // A solid line of one pixel's width, both ends included.
  virtual void line(const PenPoint& from, const PenPoint& to, Rgb color) = 0;
  // A line of `style`: two pixels wide, or dashed; the plain style is `line`.
  virtual void styled_line(const PenPoint& from, const PenPoint& to, Rgb color,
                           LineStyle style) = 0;
  // The inside of a closed polygon (even-odd rule) in one colour, no outline. The raster fills
  // the pixels whose centres lie inside the polygon through the centres of the vertices' whole
  // pixels, so that polygons sharing an edge tile without gap or overlap and meet a line drawn
  // between the same pixels along it.
  virtual void polygon(std::span<const PenPoint> points, Rgb color) = 0;
  // A text in font `font`, the top-left of its first character cell at physical (x, y).
  // Returns its advance in whole pixels.
  virtual int text(int font, int x, int y, Rgb color, std::string_view text) = 0;
};

class RasterPage final : public PageSink {
 public:
  RasterPage(PageImage& image, Fonts& fonts) : image_(image), fonts_(fonts) {}
  void clear(Rgb background) override;
  void line(const PenPoint& from, const PenPoint& to, Rgb color) override;
  void styled_line(const PenPoint& from, const PenPoint& to, Rgb color, LineStyle style) override;
  void polygon(std::span<const PenPoint> points, Rgb color) override;
  int text(int font, int x, int y, Rgb color, std::string_view text) override;

 private:
  PageImage& image_;
  Fonts& fonts_;
};

}  // namespace emap::platform

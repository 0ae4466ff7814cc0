// The vector page: a page drawn as lines and texts rather than pixels, kept as the list of what
// was drawn and written out as SVG or PDF in page units.
//
// VectorPage: a PageSink that keeps every clear, line, polygon and text of one page
// PageRect: the rectangle of physical pixels a saved page shows, both corners included
// encode_svg: one page as an SVG document, its texts as text in the fonts' families
// encode_pdf: pages as one PDF document, fonts embedded, with a title and a creation date
//
// Page units: one unit is one pixel of the saved image. A line's ends are the exact points it
// was drawn between, a pixel's centre at (x + 0.5, y + 0.5) of the pixel (x, y), so that the
// lines of whole pixels land where the raster sets them. A text's cell top-left is the pixel
// corner it is drawn at; its glyphs stand where the raster puts them, from the same font file at
// the same scales.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fonts.hpp"
#include "platform/page_sink.hpp"

namespace emap::platform {

class VectorPage final : public PageSink {
 public:
  struct Line {
    ExactPoint from;
    ExactPoint to;
    Rgb color;
    LineStyle style{};
  };
  struct Polygon {
    std::vector<ExactPoint> points;
    Rgb color;
  };
  struct Text {
    int font;
    int x;
    int y;
    Rgb color;
    std::string text;
  };
  struct Item {
    bool is_text;
    std::size_t at;  // into lines, texts or polygons
    bool is_polygon = false;
  };

  void clear(Rgb background) override;
  void line(const PenPoint& from, const PenPoint& to, Rgb color) override;
  void styled_line(const PenPoint& from, const PenPoint& to, Rgb color, LineStyle style) override;
  void polygon(std::span<const PenPoint> points, Rgb color) override;
  int text(int font, int x, int y, Rgb color, std::string_view text) override;

  Rgb background() const { return background_; }
  std::span<const Item> items() const { return items_; }
  const Line& line_at(std::size_t at) const { return lines_[at]; }
  const Text& text_at(std::size_t at) const { return texts_[at]; }
  const Polygon& polygon_at(std::size_t at) const { return polygons_[at]; }

 private:
  Rgb background_ = white;
  std::vector<Item> items_;
  std::vector<Line> lines_;
  std::vector<Text> texts_;
  std::vector<Polygon> polygons_;
};

struct PageRect {
  int x1 = 10;
  int y1 = 10;
  int x2 = 1000;
  int y2 = 630;
  int width() const { return x2 - x1 + 1; }
  int height() const { return y2 - y1 + 1; }
};

// Replaces `bytes` with the SVG document of `page` cut to `rect`.
void encode_svg(const VectorPage& page, Fonts& fonts, PageRect rect,
                std::vector<std::uint8_t>& bytes);

// Replaces `bytes` with the PDF document of `pages`, one PDF page each, cut to `rect`. `title`
// is UTF-8; the creation date is now, or SOURCE_DATE_EPOCH when that is set. Returns false with
// `reason` when cairo fails.
bool encode_pdf(std::span<const VectorPage* const> pages, Fonts& fonts, PageRect rect,
                std::string_view title, std::vector<std::uint8_t>& bytes, std::string& reason);

}  // namespace emap::platform

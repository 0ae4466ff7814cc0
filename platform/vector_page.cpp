// VectorPage: the kept drawing of a page; encode_svg and encode_pdf: its documents.
//
// SVG is written here directly, so that its texts are <text> elements a viewer can search and
// select; each character stands at its own x, where the raster put it. PDF goes through cairo,
// which embeds the subsets of the font files the texts use and maps their glyphs back to text;
// the library is loaded with the first PDF (platform/cairo_library.hpp).
#include "platform/vector_page.hpp"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <charconv>
#include <cstdlib>
#include <ctime>
#include <map>

#include "platform/cairo_library.hpp"

namespace emap::platform {

namespace {

constexpr double fixed_pixel = 65536.0;  // 16.16 pen positions

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xc0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xe0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  }
}

// Characters XML 1.0 cannot hold (controls other than tab, line feed and carriage return) and
// the ones it reserves give way to U+FFFD or to their references.
void append_xml_character(std::string& out, char32_t c) {
  switch (c) {
    case '&':
      out += "&amp;";
      return;
    case '<':
      out += "&lt;";
      return;
    case '>':
      out += "&gt;";
      return;
    case '"':
      out += "&quot;";
      return;
    default:
      break;
  }
  const bool allowed = c >= 0x20 ? c != 0xfffe && c != 0xffff : c == 0x9 || c == 0xa || c == 0xd;
  append_utf8(out, allowed ? c : 0xfffd);
}

void append_number(std::string& out, double value) {
  char field[32];
  auto [end, error] =
      std::to_chars(field, field + sizeof field, value, std::chars_format::fixed, 3);
  if (error != std::errc()) {
    out += '0';
    return;
  }
  // Drop a fraction of zeros: 12.500 -> 12.5, 3.000 -> 3.
  char* stop = end;
  while (stop > field && stop[-1] == '0') --stop;
  if (stop > field && stop[-1] == '.') --stop;
  if (stop == field || (stop - field == 1 && field[0] == '-')) {
    out += '0';
    return;
  }
  out.append(field, stop);
}

void append_color(std::string& out, Rgb color) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '#';
  for (const std::uint8_t c : {red_of(color), green_of(color), blue_of(color)}) {
    out += hex[c >> 4];
    out += hex[c & 15];
  }
}

double unit_rgb(std::uint8_t c) {
  return c / 255.0;
}

// Page units of a line's end: the exact point, pixels at their centres.
ExactPoint page_units(ExactPoint p, PageRect rect) {
  return {p.x - rect.x1 + 0.5, p.y - rect.y1 + 0.5};
}

bool same_point(ExactPoint a, ExactPoint b) {
  return a.x == b.x && a.y == b.y;
}

void append_svg_text(std::string& out, const VectorPage::Text& text, Fonts& fonts, PageRect rect,
                     std::vector<Fonts::PlacedGlyph>& glyphs) {
  const Fonts::Face face = fonts.face(text.font);
  if (face.path.empty()) return;
  fonts.layout(text.font, text.text, glyphs);
  if (glyphs.empty()) return;
  const double stretch = face.em_width / face.em_height;
  out += "<text font-family=\"";
  for (const char c : face.family) append_xml_character(out, static_cast<unsigned char>(c));
  out += "\" font-size=\"";
  append_number(out, face.em_height);
  out += "\" fill=\"";
  append_color(out, text.color);
  out += "\" transform=\"matrix(";
  append_number(out, stretch);
  out += " 0 0 1 ";
  append_number(out, text.x - rect.x1);
  out += ' ';
  append_number(out, text.y - rect.y1 + face.ascent);
  out += ")\" xml:space=\"preserve\">";
  for (const Fonts::PlacedGlyph& glyph : glyphs) {
    out += "<tspan x=\"";
    append_number(out, static_cast<double>(glyph.pen) / fixed_pixel / stretch);
    if (glyph.face != 0) {
      // A character the font lacks names the family of the fallback that drew it on the raster.
      out += "\" font-family=\"";
      for (const char c : fonts.face(text.font, glyph.face).family) {
        append_xml_character(out, static_cast<unsigned char>(c));
      }
    }
    out += "\">";
    append_xml_character(out, glyph.character);
    out += "</tspan>";
  }
  out += "</text>\n";
}

// A filled polygon as a closed subpath of the current fill path.
void append_svg_subpath(std::string& out, const VectorPage::Polygon& polygon, PageRect rect) {
  char command = 'M';
  for (const ExactPoint& point : polygon.points) {
    const ExactPoint p = page_units(point, rect);
    out += command;
    append_number(out, p.x);
    out += ' ';
    append_number(out, p.y);
    command = 'L';
  }
  out += 'Z';
}

}  // namespace

void VectorPage::clear(Rgb background) {
  background_ = background;
  items_.clear();
  lines_.clear();
  texts_.clear();
  polygons_.clear();
}

void VectorPage::line(const PenPoint& from, const PenPoint& to, Rgb color) {
  items_.push_back({false, lines_.size()});
  lines_.push_back({from.exact, to.exact, color});
}

void VectorPage::styled_line(const PenPoint& from, const PenPoint& to, Rgb color, LineStyle style) {
  items_.push_back({false, lines_.size()});
  lines_.push_back({from.exact, to.exact, color, style});
}

void VectorPage::polygon(std::span<const PenPoint> points, Rgb color) {
  if (points.size() < 3) return;
  items_.push_back({false, polygons_.size(), true});
  Polygon& kept = polygons_.emplace_back();
  kept.color = color;
  kept.points.reserve(points.size());
  for (const PenPoint& p : points) kept.points.push_back(p.exact);
}

int VectorPage::text(int font, int x, int y, Rgb color, std::string_view text) {
  items_.push_back({true, texts_.size()});
  texts_.push_back({font, x, y, color, std::string(text)});
  return 0;
}

void encode_svg(const VectorPage& page, Fonts& fonts, PageRect rect,
                std::vector<std::uint8_t>& bytes) {
  std::string out;
  out.reserve(256 * 1024);
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" ";
  out += "width=\"" + std::to_string(rect.width()) + "\" height=\"" +
         std::to_string(rect.height()) + "\" viewBox=\"0 0 " + std::to_string(rect.width()) + ' ' +
         std::to_string(rect.height()) + "\">\n";
  out += "<rect width=\"100%\" height=\"100%\" fill=\"";
  append_color(out, page.background());
  out += "\"/>\n";
  std::vector<Fonts::PlacedGlyph> glyphs;
  // Runs of lines of one colour make one path; a line that starts where the last ended goes on
  // from there.
  bool in_path = false;
  bool path_moved = false;
  Rgb path_color = 0;
  LineStyle path_style;
  ExactPoint last;
  bool in_fill = false;  // the open path is a fill of polygons
  Rgb fill_color = 0;
  const auto close_path = [&] {
    if (in_path) out += "\"/>\n";
    in_path = false;
    in_fill = false;
  };
  for (const VectorPage::Item& item : page.items()) {
    if (item.is_text) {
      close_path();
      append_svg_text(out, page.text_at(item.at), fonts, rect, glyphs);
      continue;
    }
    if (item.is_polygon) {
      // Polygons of one colour in a row make one path, filled as one shape: neighbouring
      // polygons then meet without the hairline gap two antialiased edges leave.
      const VectorPage::Polygon& polygon = page.polygon_at(item.at);
      if (in_fill && polygon.color != fill_color) close_path();
      if (!in_fill) {
        close_path();
        out += "<path fill=\"";
        append_color(out, polygon.color);
        out += "\" d=\"";
        in_fill = true;
        in_path = true;
        fill_color = polygon.color;
      }
      append_svg_subpath(out, polygon, rect);
      continue;
    }
    if (in_fill) close_path();
    const VectorPage::Line& line = page.line_at(item.at);
    if (in_path && (line.color != path_color || line.style != path_style)) close_path();
    if (!in_path) {
      out += "<path fill=\"none\" stroke=\"";
      append_color(out, line.color);
      out += line.style.width >= 2 ? "\" stroke-width=\"2\"" : "\" stroke-width=\"1\"";
      if (line.style.dashed) out += " stroke-dasharray=\"4 3\"";
      out += " stroke-linecap=\"square\" d=\"";
      in_path = true;
      path_moved = false;
      path_color = line.color;
      path_style = line.style;
    }
    const ExactPoint from = page_units(line.from, rect), to = page_units(line.to, rect);
    if (!path_moved || !same_point(from, last)) {
      out += 'M';
      append_number(out, from.x);
      out += ' ';
      append_number(out, from.y);
    }
    out += 'L';
    append_number(out, to.x);
    out += ' ';
    append_number(out, to.y);
    path_moved = true;
    last = to;
  }
  close_path();
  out += "</svg>\n";
  bytes.assign(out.begin(), out.end());
}

namespace {

cairo_status_t append_stream(void* closure, const unsigned char* data, unsigned int length) {
  auto* bytes = static_cast<std::vector<std::uint8_t>*>(closure);
  bytes->insert(bytes->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

// "YYYY-MM-DDThh:mm:ssZ" of SOURCE_DATE_EPOCH when it is a number, else of now.
std::string creation_date() {
  std::time_t when = std::time(nullptr);
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr && *epoch != '\0') {
    long long seconds = 0;
    const char* end = epoch + std::char_traits<char>::length(epoch);
    if (const auto [stop, error] = std::from_chars(epoch, end, seconds);
        error == std::errc() && stop == end) {
      when = static_cast<std::time_t>(seconds);
    }
  }
  std::tm parts{};
  gmtime_r(&when, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

// The cairo faces of the fonts a document uses, made once each from their files.
class CairoFaces {
 public:
  CairoFaces() = default;
  CairoFaces(const CairoFaces&) = delete;
  CairoFaces& operator=(const CairoFaces&) = delete;
  ~CairoFaces() {
    for (auto& [key, face] : faces_) cairo_font_face_destroy(face);
  }
  cairo_font_face_t* face(const Fonts::Face& font) {
    const auto key = std::make_pair(std::string(font.path), font.index);
    if (const auto known = faces_.find(key); known != faces_.end()) return known->second;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FILE, reinterpret_cast<const FcChar8*>(key.first.c_str()));
    FcPatternAddInteger(pattern, FC_INDEX, font.index);
    FcPatternAddBool(pattern, FC_HINTING, FcFalse);
    cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(pattern);
    FcPatternDestroy(pattern);
    faces_.emplace(key, face);
    return face;
  }

 private:
  std::map<std::pair<std::string, int>, cairo_font_face_t*> faces_;
};

// Consecutive texts of one font and colour, gathered into runs of glyphs of one face each and
// shown together: nothing is drawn between them, so the page looks the same, and the PDF holds one
// text object where there were dozens (the 60 value labels of a map are one).
class PdfTexts {
 public:
  PdfTexts(cairo_t* cr, Fonts& fonts, PageRect rect, CairoFaces& faces)
      : cr_(cr), fonts_(fonts), rect_(rect), faces_(faces) {}

  void add(const VectorPage::Text& text) {
    const Fonts::Face face = fonts_.face(text.font);
    if (face.path.empty()) return;
    fonts_.layout(text.font, text.text, placed_);
    if (placed_.empty()) return;
    if (!empty() && (text.font != font_ || text.color != color_)) flush();
    font_ = text.font;
    color_ = text.color;
    const double left = text.x - rect_.x1;
    const double baseline = text.y - rect_.y1 + face.ascent;
    for (const Fonts::PlacedGlyph& glyph : placed_) {
      if (!empty() && glyph.face != face_) show();
      face_ = glyph.face;
      const std::size_t before = utf8_.size();
      append_utf8(utf8_, glyph.character);
      glyphs_.push_back(
          {glyph.index, left + static_cast<double>(glyph.pen) / fixed_pixel, baseline});
      clusters_.push_back({static_cast<int>(utf8_.size() - before), 1});
    }
  }

  // Shows what is gathered.
  void flush() {
    if (empty()) return;
    show();
  }

 private:
  bool empty() const { return glyphs_.empty(); }

  // Shows the gathered glyphs, all of face face_ of font font_, and starts a new run.
  void show() {
    const Fonts::Face own = fonts_.face(font_);
    const Fonts::Face face = face_ == 0 ? own : fonts_.face(font_, face_);
    if (!face.path.empty()) {
      cairo_set_source_rgb(cr_, unit_rgb(red_of(color_)), unit_rgb(green_of(color_)),
                           unit_rgb(blue_of(color_)));
      // Every face of a font has the font's em.
      cairo_matrix_t matrix;
      cairo_matrix_init(&matrix, own.em_width, 0.0, 0.0, own.em_height, 0.0, 0.0);
      cairo_set_font_face(cr_, faces_.face(face));
      cairo_set_font_matrix(cr_, &matrix);
      cairo_show_text_glyphs(cr_, utf8_.data(), static_cast<int>(utf8_.size()), glyphs_.data(),
                             static_cast<int>(glyphs_.size()), clusters_.data(),
                             static_cast<int>(clusters_.size()), cairo_text_cluster_flags_t{});
    }
    utf8_.clear();
    glyphs_.clear();
    clusters_.clear();
  }

  cairo_t* cr_;
  Fonts& fonts_;
  PageRect rect_;
  CairoFaces& faces_;
  std::vector<Fonts::PlacedGlyph> placed_;
  int font_ = 0;
  Rgb color_ = 0;
  int face_ = 0;
  std::string utf8_;
  std::vector<cairo_glyph_t> glyphs_;
  std::vector<cairo_text_cluster_t> clusters_;
};

void draw_pdf_page(cairo_t* cr, const VectorPage& page, Fonts& fonts, PageRect rect,
                   CairoFaces& faces) {
  const auto set_color = [cr](Rgb color) {
    cairo_set_source_rgb(cr, unit_rgb(red_of(color)), unit_rgb(green_of(color)),
                         unit_rgb(blue_of(color)));
  };
  set_color(page.background());
  cairo_paint(cr);
  cairo_set_line_width(cr, 1.0);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
  PdfTexts texts(cr, fonts, rect, faces);
  bool in_path = false;
  Rgb path_color = 0;
  LineStyle path_style;
  ExactPoint last;
  bool in_fill = false;  // a fill of polygons is open
  Rgb fill_color = 0;
  const auto fill = [&] {
    if (!in_fill) return;
    set_color(fill_color);
    cairo_fill(cr);
    in_fill = false;
  };
  const auto stroke = [&] {
    if (!in_path) return;
    set_color(path_color);
    if (path_style != LineStyle{}) {
      static constexpr double dashes[] = {4.0, 3.0};
      cairo_set_line_width(cr, path_style.width >= 2 ? 2.0 : 1.0);
      cairo_set_dash(cr, dashes, path_style.dashed ? 2 : 0, 0.0);
      cairo_stroke(cr);
      cairo_set_line_width(cr, 1.0);
      cairo_set_dash(cr, nullptr, 0, 0.0);
    } else {
      cairo_stroke(cr);
    }
    in_path = false;
  };
  for (const VectorPage::Item& item : page.items()) {
    if (item.is_text) {
      stroke();
      fill();
      texts.add(page.text_at(item.at));
      continue;
    }
    texts.flush();
    if (item.is_polygon) {
      // Polygons of one colour in a row are filled as one shape, as in the SVG page.
      const VectorPage::Polygon& polygon = page.polygon_at(item.at);
      if (in_fill && polygon.color != fill_color) fill();
      if (!in_fill) {
        stroke();
        cairo_new_path(cr);
        in_fill = true;
        fill_color = polygon.color;
      }
      bool first = true;
      for (const ExactPoint& point : polygon.points) {
        const ExactPoint p = page_units(point, rect);
        if (first) {
          cairo_move_to(cr, p.x, p.y);
        } else {
          cairo_line_to(cr, p.x, p.y);
        }
        first = false;
      }
      cairo_close_path(cr);
      continue;
    }
    fill();
    const VectorPage::Line& line = page.line_at(item.at);
    if (in_path && (line.color != path_color || line.style != path_style)) stroke();
    const ExactPoint from = page_units(line.from, rect), to = page_units(line.to, rect);
    if (!in_path || !same_point(from, last)) cairo_move_to(cr, from.x, from.y);
    cairo_line_to(cr, to.x, to.y);
    in_path = true;
    path_color = line.color;
    path_style = line.style;
    last = to;
  }
  stroke();
  fill();
  texts.flush();
  cairo_show_page(cr);
}

}  // namespace

bool encode_pdf(std::span<const VectorPage* const> pages, Fonts& fonts, PageRect rect,
                std::string_view title, std::vector<std::uint8_t>& bytes, std::string& reason) {
  bytes.clear();
  if (!load_cairo(reason)) return false;
  cairo_surface_t* surface =
      cairo_pdf_surface_create_for_stream(append_stream, &bytes, rect.width(), rect.height());
  std::string title_text;
  for (const char32_t c : decode_text(title)) append_utf8(title_text, c);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, title_text.c_str());
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATE_DATE, creation_date().c_str());
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "emap 1.0.0");
  cairo_status_t status = CAIRO_STATUS_SUCCESS;
  {
    CairoFaces faces;
    cairo_t* cr = cairo_create(surface);
    for (const VectorPage* page : pages) draw_pdf_page(cr, *page, fonts, rect, faces);
    status = cairo_status(cr);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
  }
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    reason = cairo_status_to_string(status);
    return false;
  }
  return true;
}

}  // namespace emap::platform

// The formats the pages of a recording are saved in, as a --pages list names them.
//
// PageFormats: which of BMP, PNG, SVG and PDF are written
// parse_page_formats: a comma-separated list of bmp, png, svg, pdf (and none where allowed)
// format_file: the host path of a page in a format, beside its BMP
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace emap::pages {

struct PageFormats {
  bool bmp = true;
  bool png = false;
  bool svg = false;  // one file per page
  bool pdf = false;  // one file of the four pages
  bool vector() const { return svg || pdf; }
};

// The formats a list names, or nothing with `bad` set to the first item that is not one of
// them (an empty item too). "none" stands alone and names no format; it is an item only where
// `none_allowed`.
std::optional<PageFormats> parse_page_formats(std::string_view list, bool none_allowed,
                                              std::string& bad);

// A page's BMP host path with its ".bmp" replaced by `extension` (".png", ".svg").
std::string format_file(const std::string& bmp_file, std::string_view extension);

}  // namespace emap::pages

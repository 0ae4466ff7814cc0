// parse_page_formats and format_file.
#include "pages/page_formats.hpp"

namespace emap::pages {

std::optional<PageFormats> parse_page_formats(std::string_view list, bool none_allowed,
                                              std::string& bad) {
  // bmp starts true in PageFormats, so it is cleared here: "png" alone writes no BMP.
  PageFormats formats;
  formats.bmp = false;
  bool none = false;
  std::size_t count = 0;
  // count grows only when another item follows, so it counts commas. Repeated items such as
  // "png,png" are accepted.
  for (std::size_t at = 0;; ++count) {
    const std::size_t comma = list.find(',', at);
    const std::string_view item =
        list.substr(at, comma == std::string_view::npos ? comma : comma - at);
    if (item == "bmp") {
      formats.bmp = true;
    } else if (item == "png") {
      formats.png = true;
    } else if (item == "svg") {
      formats.svg = true;
    } else if (item == "pdf") {
      formats.pdf = true;
    } else if (item == "none" && none_allowed) {
      none = true;
    } else {
      bad = std::string(item);
      return std::nullopt;
    }
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  // "none" alone (count 0) leaves all four formats off, while "none,png" (count 1) fails.
  if (none && count > 0) {
    bad = "none";  // with other formats beside it
    return std::nullopt;
  }
  return formats;
}

std::string format_file(const std::string& bmp_file, std::string_view extension) {
  constexpr std::string_view bmp = ".bmp";
  std::string file = bmp_file;
  // Only a trailing, lower-case ".bmp" is cut, so "a.BMP" becomes "a.BMP.png".
  if (file.size() >= bmp.size() && file.compare(file.size() - bmp.size(), bmp.size(), bmp) == 0) {
    file.resize(file.size() - bmp.size());
  }
  return file += extension;
}

}  // namespace emap::pages

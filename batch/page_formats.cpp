// parse_page_formats: the words of --pages
#include "batch/page_formats.hpp"

namespace emap::batch {

// The word "none" counts only as the whole argument, so "bmp,none" reaches the loop and fails on
// "none" as an unknown word.
bool parse_page_formats(std::string_view text, PageFormats& formats, std::string& error) {
  PageFormats chosen;
  if (text == "none") {
    chosen.bmp = false;
    formats = chosen;
    return true;
  }
  chosen.bmp = false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    // For the last word `comma` is npos and `comma - start` wraps, but substr clamps it, so the
    // word runs to the end. A text of "" or "bmp," yields an empty word and is refused.
    const std::string_view word = text.substr(start, comma - start);
    if (word == "bmp") {
      chosen.bmp = true;
    } else {
      error =
          word.empty() ? "an empty page format" : "unknown page format '" + std::string(word) + "'";
      error += " (the formats: bmp; or none)";
      return false;
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  // `formats` is written only on success, so a failed parse leaves the caller's value as it was.
  formats = chosen;
  return true;
}

}  // namespace emap::batch

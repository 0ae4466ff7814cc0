// The page files a batch run saves for each recording, as --pages names them.
//
// PageFormats: which page files are saved
// parse_page_formats: the argument of --pages: "none", or a comma-separated list of formats
#pragma once

#include <string>
#include <string_view>

namespace emap::batch {

struct PageFormats {
  bool bmp = true;  // the dialogue's pages: NAMEarea.bmp, NAMEst1.bmp, NAMEst2.bmp, NAMEst3.bmp

  // True when any page is drawn at all; false for --pages none (measurements only).
  bool any() const { return bmp; }
};

// "none" saves no page; otherwise each comma-separated word names a format ("bmp"), a word given
// twice counting once. False, with `error` saying why, for an empty list or an unknown word.
bool parse_page_formats(std::string_view text, PageFormats& formats, std::string& error);

}  // namespace emap::batch

// The font libraries, fontconfig and FreeType, loaded when the fonts start.
//
// load_font_libraries: loads both once; false, with the reason, when either cannot be loaded
//
// The program starts without mapping them, nor zlib, libpng, brotli and expat that they bring
// with them, and the dialogue loads them with its fonts while the first prompt waits. The
// fontconfig and FreeType functions the fonts use are forwarders to the libraries' own
// (font_libraries.cpp); none may be called before load_font_libraries has returned true.
#pragma once

#include <string>

namespace emap::platform {

bool load_font_libraries(std::string& reason);

}  // namespace emap::platform

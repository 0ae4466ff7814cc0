// The font libraries, fontconfig and FreeType, loaded when the fonts start.
//
// load_fontconfig, load_freetype: loads one once; false, with the reason, when it cannot be loaded
// fontconfig_library_file: the file the loader found fontconfig in
//
// The program starts without mapping them, nor zlib, libpng, brotli and expat that they bring
// with them, and the dialogue loads them with its fonts while the first prompt waits. A run whose
// font matches are all recorded (platform/font_cache.hpp) loads FreeType only. The fontconfig
// and FreeType functions the fonts use are forwarders to the libraries' own
// (font_libraries.cpp); none may be called before its library's load has returned true.
#pragma once

#include <string>

namespace emap::platform {

bool load_fontconfig(std::string& reason);
bool load_freetype(std::string& reason);

// "" when fontconfig is not loaded.
std::string fontconfig_library_file();

}  // namespace emap::platform

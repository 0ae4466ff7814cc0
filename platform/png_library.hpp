// libpng, loaded when a PNG page is first encoded.
//
// load_png: loads the library once; false, with the reason, when it cannot be loaded
//
// A run that saves no PNG page never loads libpng, nor zlib that it brings with it, so the
// program starts without their cost. The libpng functions the encoder calls are forwarders to
// the library's own (png_library.cpp); none may be called before load_png has returned true.
#pragma once

#include <string>

namespace emap::platform {

bool load_png(std::string& reason);

}  // namespace emap::platform

// The cairo library, loaded when a PDF document is first made.
//
// load_cairo: loads the library once; false, with the reason, when it cannot be loaded
//
// A run that saves no PDF never loads cairo, nor pixman and the X libraries it brings with it,
// so the program starts without their cost. The cairo functions the PDF writer calls are
// forwarders to the library's own (cairo_library.cpp); none may be called before load_cairo
// has returned true.
#pragma once

#include <string>

namespace emap::platform {

bool load_cairo(std::string& reason);

}  // namespace emap::platform

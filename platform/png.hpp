// encode_png: a rectangle of the page image as a lossless PNG file of 8-bit RGB.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/page_image.hpp"

namespace emap::platform {

// The PNG file of a rectangle of physical pixels (both corners included), the same pixels the
// BMP of the rectangle holds: pixels outside the image are white. Replaces `bytes`; false, with
// the reason, when libpng cannot be loaded or the encoder fails (it only fails when memory runs
// out).
bool encode_png(const PageImage& image, int x1, int y1, int x2, int y2,
                std::vector<std::uint8_t>& bytes, std::string& reason);
bool encode_png(const PageImage& image, int x1, int y1, int x2, int y2,
                std::vector<std::uint8_t>& bytes);

}  // namespace emap::platform

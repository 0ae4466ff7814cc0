// The plot primitives PLTXY to ORIGIN, and the polar point rule they share.
#include "emapsub2/plot.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "platform/saturate.hpp"
#include "platform/utf8.hpp"

namespace emap::emapsub2 {

namespace {

// Sine and cosine of an angle in degrees. The remainder modulo 360 keeps the angle's sign, and
// the four remainders 0, 90, 180 and 270 give exact values, so that points on the axes land on
// whole pixels instead of one pixel short after truncation.
double degree_sine(float degrees) {
  const double rest = std::fmod(static_cast<double>(degrees), 360.0);
  if (rest == 0.0) return 0.0;
  if (rest == 90.0) return 1.0;
  if (rest == 180.0) return 0.0;
  if (rest == 270.0) return -1.0;
  return std::sin(rest * std::numbers::pi / 180.0);
}

double degree_cosine(float degrees) {
  const double rest = std::fmod(static_cast<double>(degrees), 360.0);
  if (rest == 0.0) return 1.0;
  if (rest == 90.0) return 0.0;
  if (rest == 180.0) return -1.0;
  if (rest == 270.0) return 0.0;
  return std::cos(rest * std::numbers::pi / 180.0);
}

// The viewport pixel of an exact map point: each coordinate truncated toward zero.
platform::Point pixel_of(platform::ExactPoint p) {
  return {platform::truncate_saturated<std::int16_t>(p.x),
          platform::truncate_saturated<std::int16_t>(p.y)};
}

}  // namespace

namespace {

// The cosine and sine of a map angle x, as exact_map_point takes them.
struct Direction {
  double cosine, sine;
};

Direction direction_of(std::int32_t x) {
  const auto a = static_cast<float>(-(static_cast<double>(x) / 1000.0 * 360.0) - 180.0);
  return {degree_cosine(a), degree_sine(a)};
}

// The directions of the angles of one turn, 0..1000, where nearly every map point lies, worked
// out once: the same numbers as direction_of gives, without a sine and cosine a point.
const std::array<Direction, 1001>& turn_directions() {
  static const std::array<Direction, 1001> table = [] {
    std::array<Direction, 1001> directions{};
    for (std::int32_t x = 0; x <= 1000; ++x)
      directions[static_cast<std::size_t>(x)] = direction_of(x);
    return directions;
  }();
  return table;
}

}  // namespace

platform::ExactPoint exact_map_point(std::int32_t x, std::int32_t y) {
  const auto r = static_cast<float>((static_cast<double>(y) + 100.0) / 4.0);
  const Direction d =
      x >= 0 && x <= 1000 ? turn_directions()[static_cast<std::size_t>(x)] : direction_of(x);
  return {d.cosine * r, d.sine * r};
}

platform::Point map_point(std::int32_t x, std::int32_t y) {
  return pixel_of(exact_map_point(x, y));
}

void PLTXY(Surface& surface, std::int32_t ix, std::int32_t iy) {
  PKABS(surface, platform::saturate<std::int32_t>(100LL * ix - 100),
        platform::saturate<std::int32_t>(100LL * iy - 100));
}

void PKABS(Surface& surface, std::int32_t x, std::int32_t y) {
  const platform::ExactPoint exact = exact_map_point(x, y);
  platform::move_to_exact(surface, pixel_of(exact), exact);
}

void PKABSD(Surface& surface, std::int32_t x, std::int32_t y) {
  const platform::ExactPoint exact = exact_map_point(x, y);
  platform::line_to_exact(surface, pixel_of(exact), exact);
}

void PABS(Surface& surface, std::int16_t x, std::int16_t y) {
  platform::MOVE_TO(surface, x, y);
}

void LINE(Surface& surface, std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2) {
  platform::MOVE_TO(surface, x1, y1);
  platform::LINE_TO(surface, x2, y2);
}

NumberText integer_number_text(std::int16_t n) {
  NumberText text = {'*', '*', '*'};
  if (n >= -99 && n <= 999) {
    // Right-aligned in three columns, as %3d.
    char digits[4];
    const auto length = static_cast<std::size_t>(std::to_chars(digits, digits + 4, n).ptr - digits);
    text = {' ', ' ', ' '};
    std::copy(digits, digits + length, text.end() - static_cast<std::ptrdiff_t>(length));
  }
  return text;
}

void INTEGER_NUMBER(Surface& surface, std::int16_t n) {
  const NumberText text = integer_number_text(n);
  platform::DRAW_TEXT(surface, std::string_view(text.data(), text.size()));
}

void CHART_FEED(Surface& surface, std::int16_t unit) {
  platform::OPEN_PAGE_WINDOW(surface, unit);
}

void CHA(Surface& surface, std::string_view text, std::int16_t n) {
  constexpr std::size_t held = 22;
  if (n <= 0) return;
  // Characters as DRAW_TEXT reads them: a UTF-8 sequence is one, so is any other byte.
  text = text.substr(0, held);
  std::size_t end = 0;
  for (std::int16_t k = 0; k < n && end < text.size(); ++k) {
    end += platform::decode_utf8(text, end).length;
  }
  platform::DRAW_TEXT(surface, text.substr(0, end));
}

void PUP() {}
void PDOWN() {}

void ORIGIN(Surface& surface, std::int16_t x, std::int16_t y) {
  platform::SET_VIEW_ORIGIN(surface, x, y);
}

}  // namespace emap::emapsub2

// diverging_colour, band_colours, draw_colour_bar and level_text.
#include "emapsub2/colour_scale.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "emapsub2/page_fonts.hpp"

namespace emap::emapsub2 {

namespace {

// An OKLab colour: l is lightness, a and b are the two opponent axes; all mixing of the scale
// happens in this space.
struct Lab {
  double l, a, b;
};

// Maps an sRGB channel 0..255 to linear light 0..1 with the sRGB transfer curve: 255 gives 1.0,
// while 10 lies below the 0.04045 knee and takes the linear part, 0.0392 / 12.92 ≈ 0.003.
double linear_of(int c) {
  const double v = c / 255.0;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// The clamp comes first because an interpolated OKLab colour can fall outside the sRGB range; the
// result is rounded to the nearest channel value.
int srgb_of(double v) {
  v = std::clamp(v, 0.0, 1.0);
  const double s = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
  return static_cast<int>(std::lround(s * 255.0));
}

// Linear sRGB to the cube-rooted cone responses, then to Lab; white (255, 255, 255) comes out near
// l = 1, a = b = 0.
Lab oklab_of(int red, int green, int blue) {
  const double r = linear_of(red), g = linear_of(green), b = linear_of(blue);
  const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
  const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
  const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
  return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
          1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
          0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

// The inverse of oklab_of, packed with red in the low byte, green in bits 8 to 15 and blue in bits
// 16 to 23.
platform::Rgb rgb_of(const Lab& lab) {
  const double l = std::pow(lab.l + 0.3963377774 * lab.a + 0.2158037573 * lab.b, 3.0);
  const double m = std::pow(lab.l - 0.1055613458 * lab.a - 0.0638541728 * lab.b, 3.0);
  const double s = std::pow(lab.l - 0.0894841775 * lab.a - 1.2914855480 * lab.b, 3.0);
  const int r = srgb_of(4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s);
  const int g = srgb_of(-1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s);
  const int b = srgb_of(-0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s);
  return r | (g << 8) | (b << 16);
}

// The anchors at t = 0, 0.5 and 1 of each half: white, a light and a mid blue or red.
struct Anchors {
  // at[0] is the white shared by both halves, at[1] the light tint, at[2] the mid tone.
  Lab at[3];
};

// A function-local static, so the conversions run once, on the first call.
const Anchors& negative_anchors() {
  static const Anchors anchors = {
      {oklab_of(255, 255, 255), oklab_of(0x92, 0xc5, 0xde), oklab_of(0x43, 0x93, 0xc3)}};
  return anchors;
}

const Anchors& positive_anchors() {
  static const Anchors anchors = {
      {oklab_of(255, 255, 255), oklab_of(0xf4, 0xa5, 0x82), oklab_of(0xd6, 0x60, 0x4d)}};
  return anchors;
}

constexpr int label_height = 10;  // of the label font's cell
constexpr int label_gap = 1;      // least space between two labels

}  // namespace

// Example: t = -0.75 takes the blue anchors, u = 1.5, k = 1, f = 0.5, halfway between light and
// mid blue; t = 0 takes the red anchors with u = 0 and gives their white.
platform::Rgb diverging_colour(double t) {
  // A NaN would pass through std::clamp unchanged, so non-finite input is sent to white first.
  if (!std::isfinite(t)) t = 0.0;
  t = std::clamp(t, -1.0, 1.0);
  const Anchors& anchors = t < 0.0 ? negative_anchors() : positive_anchors();
  const double u = std::abs(t) * 2.0;
  // At t = ±1, u = 2 keeps k = 1 with f = 1, so at[k + 1] never reads past at[2].
  const int k = u >= 1.0 ? 1 : 0;
  const double f = u - k;
  const Lab& p = anchors.at[k];
  const Lab& q = anchors.at[k + 1];
  return rgb_of({p.l + (q.l - p.l) * f, p.a + (q.a - p.a) * f, p.b + (q.b - p.b) * f});
}

// n levels make n + 1 bands; levels {-10, 0, 10} with interval 10 and extent 20 give middles -15,
// -5, 5, 15, so t = -0.75, -0.25, 0.25, 0.75; with no levels the single band's middle is 0, white.
std::vector<platform::Rgb> band_colours(std::span<const float> levels, float interval, float extent,
                                        float white_within) {
  std::vector<platform::Rgb> colours;
  const std::size_t n = levels.size();
  colours.reserve(n + 1);
  for (std::size_t k = 0; k <= n; ++k) {
    double middle = 0.0;
    if (n == 0) {
      middle = 0.0;
    } else if (k == 0) {
      middle = static_cast<double>(levels[0]) - interval / 2.0;
    } else if (k == n) {
      middle = static_cast<double>(levels[n - 1]) + interval / 2.0;
    } else {
      middle = (static_cast<double>(levels[k - 1]) + levels[k]) / 2.0;
    }
    // The test is strict: with white_within = 2 a middle of -1.5 stays white, but a middle of
    // exactly ±2 is coloured.
    if (white_within > 0.0f && std::abs(middle) < white_within) {
      colours.push_back(platform::white);
    } else {
      colours.push_back(diverging_colour(middle / extent));
    }
  }
  return colours;
}

std::string level_text(double value) {
  char text[32];
  if (value == std::trunc(value) && std::abs(value) < 1e9) {
    // Mapping -0.0 to 0.0 keeps "%.0f" from printing "-0".
    std::snprintf(text, sizeof text, "%.0f", value == 0.0 ? 0.0 : value);
    return text;
  }
  std::snprintf(text, sizeof text, "%.3f", value);
  // "0.250" loses its zeros to "0.25"; "2.000" cannot occur here, but -0.0004 gives "-0.000", then
  // "-0", which the return turns into "0".
  std::string out = text;
  while (out.back() == '0') out.pop_back();
  if (out.back() == '.') out.pop_back();
  return out == "-0" ? "0" : out;
}

void draw_colour_bar(platform::Surface& surface, const ColourBar& bar) {
  platform::SET_VIEW_ORIGIN(surface, 0, 0);
  const std::size_t n = bar.levels.size();
  // The origin is reset even when nothing is drawn; colours must hold exactly one entry per band.
  if (n == 0 || bar.colours.size() != n + 1) return;
  // Band k's edges from the bottom: band 0 below the first level to band n above the last; the
  // bar shows bands 0..n, each an equal share of its height.
  const std::size_t bands = n + 1;
  // Each edge is rounded on its own, so neighbouring bands share edges and tile the bar without
  // gaps; height 180 with 3 levels gives 4 bands, and edges at y + 180, 135, 90, 45 and y.
  const auto edge_y = [&](std::size_t k) {  // the top of band k - 1, the bottom of band k
    return bar.y + bar.height -
           static_cast<int>(std::lround(static_cast<double>(bar.height) * static_cast<double>(k) /
                                        static_cast<double>(bands)));
  };
  const int x0 = bar.x, x1 = bar.x + bar.width;
  for (std::size_t k = 0; k < bands; ++k) {
    const int bottom = edge_y(k), top = edge_y(k + 1);
    const platform::Point corners[4] = {
        {static_cast<std::int16_t>(x0), static_cast<std::int16_t>(top)},
        {static_cast<std::int16_t>(x1), static_cast<std::int16_t>(top)},
        {static_cast<std::int16_t>(x1), static_cast<std::int16_t>(bottom)},
        {static_cast<std::int16_t>(x0), static_cast<std::int16_t>(bottom)}};
    platform::ExactPoint exact[4];
    for (int c = 0; c < 4; ++c) exact[c] = {corners[c].x * 1.0, corners[c].y * 1.0};
    platform::SET_DRAW_COLOR(surface, bar.colours[k]);
    platform::fill_polygon(surface, corners, exact);
  }
  platform::SET_DRAW_COLOR(surface, platform::black);
  const auto line = [&](int ax, int ay, int bx, int by) {
    platform::MOVE_TO(surface, static_cast<std::int16_t>(ax), static_cast<std::int16_t>(ay));
    platform::LINE_TO(surface, static_cast<std::int16_t>(bx), static_cast<std::int16_t>(by));
  };
  // The frame lies one pixel outside the bands on the left and top, at x1 on the right and at
  // bar.y + height at the bottom.
  line(x0 - 1, bar.y - 1, x1, bar.y - 1);
  line(x1, bar.y - 1, x1, bar.y + bar.height);
  line(x1, bar.y + bar.height, x0 - 1, bar.y + bar.height);
  line(x0 - 1, bar.y + bar.height, x0 - 1, bar.y - 1);

  // Labels at every step-th level, the steps counted from level 0 (or the first level), so that
  // two labels never crowd.
  const double spacing = static_cast<double>(bar.height) / static_cast<double>(bands);
  std::size_t step = 1;
  while (spacing * static_cast<double>(step) < label_height + label_gap) ++step;
  std::size_t zero = 0;
  for (std::size_t k = 0; k < n; ++k) {
    // The last index whose level is exactly 0; without one, index 0 anchors the labels.
    if (bar.levels[k] == 0.0f) zero = k;
  }
  platform::SELECT_FONT(surface, label_font);
  for (std::size_t k = 0; k < n; ++k) {
    // Keeps the k with k ≡ zero (mod step); adding step before subtracting keeps the unsigned sum
    // from wrapping when zero % step exceeds k.
    if ((k + step - zero % step) % step != 0) continue;
    // Level k is the boundary between bands k and k + 1, so its tick sits at edge_y(k + 1).
    const int y = edge_y(k + 1);
    line(x1 + 1, y, x1 + 3, y);
    platform::MOVE_TO(surface, static_cast<std::int16_t>(x1 + 5),
                      static_cast<std::int16_t>(y - label_height / 2));
    platform::DRAW_TEXT(surface, level_text(static_cast<double>(bar.levels[k]) * bar.label_scale));
  }
  // The unit above the bar, kept inside the saved page (x <= 1000).
  constexpr int page_right = 1000;
  const int unit_width =
      surface.current != nullptr ? surface.fonts.advance(surface.current->font, bar.unit) : 0;
  // Example: a unit 30 pixels wide with x0 = 990 starts at min(986, 970) = 970, so it ends at the
  // page's right edge.
  platform::MOVE_TO(surface, static_cast<std::int16_t>(std::min(x0 - 4, page_right - unit_width)),
                    static_cast<std::int16_t>(bar.y - 1 - label_height - 3));
  platform::DRAW_TEXT(surface, bar.unit);
}

}  // namespace emap::emapsub2

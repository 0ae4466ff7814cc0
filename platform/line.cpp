// draw_line: solid 1-pixel lines, clipped to the page image before they are stepped.
//
// Notation: the line runs from (x0, y0) to (x1, y1); the major axis is the one with the larger
// extent n, and pixel k (k = 0..n) lies k steps along it. Its minor coordinate is
// minor0 + s * q(k) with q(k) = floor((2k * m + n) / (2n)), m the minor extent: the exact line
// rounded to the nearest pixel, halves away from the start. q is non-decreasing in k, so the
// visible pixels form one range of k, found by bisection; only that range is stepped.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "platform/surface.hpp"

namespace emap::platform {

namespace {

void set_pixel(PageImage& image, int x, int y, Rgb color) {
  image.set(x, y, color);
}

// q(k) for minor extent m over major extent n (n > 0).
std::int64_t minor_steps(std::int64_t k, std::int64_t m, std::int64_t n) {
  return (2 * k * m + n) / (2 * n);
}

// The first k in [lo, hi] with q(k) >= target, or hi + 1 if there is none.
std::int64_t first_reaching(std::int64_t target, std::int64_t lo, std::int64_t hi, std::int64_t m,
                            std::int64_t n) {
  std::int64_t end = hi + 1;
  while (lo < end) {
    const std::int64_t mid = lo + (end - lo) / 2;
    if (minor_steps(mid, m, n) >= target) {
      end = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

// Narrows [k_first, k_last] to the k whose pixel lies on the image: its major coordinate
// within 0..major_limit, and q(k) within the minor coordinates' range; empty (k_first > k_last)
// when none does.
void clip_to_image(std::int64_t major0, std::int64_t minor0, int major_step, int minor_step,
                   std::int64_t major_limit, std::int64_t minor_limit, std::int64_t m,
                   std::int64_t n, std::int64_t& k_first, std::int64_t& k_last) {
  if (major_step > 0) {
    k_first = std::max<std::int64_t>(k_first, -major0);
    k_last = std::min<std::int64_t>(k_last, major_limit - major0);
  } else {
    k_first = std::max<std::int64_t>(k_first, major0 - major_limit);
    k_last = std::min<std::int64_t>(k_last, major0);
  }
  if (k_first > k_last) return;
  const std::int64_t q_low = minor_step > 0 ? -minor0 : minor0 - minor_limit;
  const std::int64_t q_high = minor_step > 0 ? minor_limit - minor0 : minor0;
  if (q_high < 0) {
    k_first = k_last + 1;
    return;
  }
  k_first = first_reaching(q_low, k_first, k_last, m, n);
  k_last = first_reaching(q_high + 1, k_first, k_last, m, n) - 1;
}

}  // namespace

void draw_line(PageImage& image, int x0, int y0, int x1, int y1, Rgb color) {
  const bool x_major = std::abs(x1 - x0) >= std::abs(y1 - y0);
  // Major and minor coordinates, limits and steps.
  const std::int64_t major0 = x_major ? x0 : y0;
  const std::int64_t minor0 = x_major ? y0 : x0;
  const std::int64_t n = std::abs(x_major ? x1 - x0 : y1 - y0);
  const std::int64_t m = std::abs(x_major ? y1 - y0 : x1 - x0);
  const int major_step = (x_major ? x1 - x0 : y1 - y0) < 0 ? -1 : 1;
  const int minor_step = (x_major ? y1 - y0 : x1 - x0) < 0 ? -1 : 1;
  const std::int64_t major_limit = (x_major ? page_width : page_height) - 1;
  const std::int64_t minor_limit = (x_major ? page_height : page_width) - 1;

  if (n == 0) {
    if (PageImage::inside(x0, y0)) set_pixel(image, x0, y0, color);
    return;
  }
  std::int64_t k_first = 0;
  std::int64_t k_last = n;
  // A line with both ends on the image (every contour chord and ring) is stepped whole; only
  // the others are clipped.
  if (!PageImage::inside(x0, y0) || !PageImage::inside(x1, y1)) {
    clip_to_image(major0, minor0, major_step, minor_step, major_limit, minor_limit, m, n, k_first,
                  k_last);
    if (k_first > k_last) return;
  }
  // Step the visible range with the remainder of q's division, as Bresenham does.
  // A line stepped whole (k from 0 to n) needs no division: q(0) = 0 with remainder n, and
  // q(n) = m.
  const std::int64_t numerator = 2 * k_first * m + n;
  const std::int64_t q = k_first == 0 ? 0 : numerator / (2 * n);
  const std::int64_t q_last = k_last == n ? m : (2 * k_last * m + n) / (2 * n);
  const std::int64_t major = major0 + major_step * k_first;
  const std::int64_t minor = minor0 + minor_step * q;
  LineSteps steps;
  steps.count = static_cast<int>(k_last - k_first + 1);
  steps.remainder = k_first == 0 ? n : numerator % (2 * n);
  steps.rise = 2 * m;
  steps.run = 2 * n;
  if (x_major) {
    steps.x = static_cast<int>(major), steps.y = static_cast<int>(minor);
    steps.last_x = static_cast<int>(major0 + major_step * k_last);
    steps.last_y = static_cast<int>(minor0 + minor_step * q_last);
    steps.major_dx = major_step, steps.minor_dy = minor_step;
  } else {
    steps.x = static_cast<int>(minor), steps.y = static_cast<int>(major);
    steps.last_x = static_cast<int>(minor0 + minor_step * q_last);
    steps.last_y = static_cast<int>(major0 + major_step * k_last);
    steps.major_dy = major_step, steps.minor_dx = minor_step;
  }
  image.step_line(steps, color);
}

}  // namespace emap::platform

// Saturating conversions to the 16- and 32-bit integers of the grid, the plot coordinates, the
// raw samples and the text advances: a value beyond a type's range is held at its limit.
//
// saturate: an integer held at the limits of a narrower integer type
// truncate_saturated: a real truncated toward zero, then held at the limits (not a number: 0)
#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <utility>

namespace emap::platform {

template <std::integral To, std::integral From>
constexpr To saturate(From value) {
  if (std::cmp_less(value, std::numeric_limits<To>::min())) return std::numeric_limits<To>::min();
  if (std::cmp_greater(value, std::numeric_limits<To>::max()))
    return std::numeric_limits<To>::max();
  return static_cast<To>(value);
}

// Truncation toward zero, never rounding: 1.99 becomes 1 and -1.99 becomes -1. Every limit of a
// type of up to 32 bits is exact in a double, so the comparisons are exact.
template <std::integral To>
To truncate_saturated(double value) {
  static_assert(sizeof(To) <= 4, "the limits must be exact in a double");
  if (std::isnan(value)) return 0;
  const double whole = std::trunc(value);
  constexpr auto least = static_cast<double>(std::numeric_limits<To>::min());
  constexpr auto most = static_cast<double>(std::numeric_limits<To>::max());
  if (whole <= least) return std::numeric_limits<To>::min();
  if (whole >= most) return std::numeric_limits<To>::max();
  return static_cast<To>(whole);
}

}  // namespace emap::platform

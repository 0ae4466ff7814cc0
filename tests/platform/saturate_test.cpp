// Saturating conversions: truncation toward zero, the limits, and what is not a number.
#include "platform/saturate.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace emap::platform {
namespace {

TEST(Saturate, RealsTruncateTowardZeroAndHoldAtTheLimits) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double value;
    std::int16_t to16;
    std::int32_t to32;
  } rows[] = {
      {1.99, 1, 1},
      {-1.99, -1, -1},
      {-0.5, 0, 0},
      {32767.9, 32767, 32767},
      {32768.0, 32767, 32768},
      {-32768.9, -32768, -32768},
      {-32769.0, -32768, -32769},
      {2147483647.5, 32767, 2147483647},
      {2147483648.0, 32767, 2147483647},
      {-2147483648.5, -32768, -2147483647 - 1},
      {3e38, 32767, 2147483647},
      {inf, 32767, 2147483647},
      {-inf, -32768, -2147483647 - 1},
      {std::nan(""), 0, 0},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(truncate_saturated<std::int16_t>(row.value), row.to16) << row.value;
    EXPECT_EQ(truncate_saturated<std::int32_t>(row.value), row.to32) << row.value;
  }
}

TEST(Saturate, IntegersHoldAtTheLimits) {
  EXPECT_EQ(saturate<std::int32_t>(std::int64_t{100} * 2147483647), 2147483647);
  EXPECT_EQ(saturate<std::int32_t>(std::int64_t{-100} * 2147483647), -2147483647 - 1);
  EXPECT_EQ(saturate<std::int32_t>(std::int64_t{-12}), -12);
  EXPECT_EQ(saturate<std::int16_t>(40000), 32767);
  EXPECT_EQ(saturate<std::int16_t>(std::uint64_t{1} << 63), 32767);
  EXPECT_EQ(saturate<int>(std::numeric_limits<std::int64_t>::min()),
            std::numeric_limits<int>::min());
}

}  // namespace
}  // namespace emap::platform

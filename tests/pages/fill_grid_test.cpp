// The map grid from one column of the measurement table: lead placement, truncation toward zero
// and the 16-bit limits.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "pages/pages_step.hpp"

namespace emap::pages {
namespace {

TEST(FillMapGrid, TruncatedTowardZeroAndHeldAtTheLimits) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float value, divisor;
    std::int16_t cell;
  } rows[] = {
      {19900.0f, 10000, 1},     {-19900.0f, 10000, -1},
      {-150.0f, 100, -1},       {99.0f, 100, 0},
      {-99.0f, 100, 0},         {100.0f, 100, 1},
      {3276799.0f, 100, 32767}, {3276800.0f, 100, 32767},
      {1.0e30f, 10000, 32767},  {-3276900.0f, 100, -32768},
      {-1.0e30f, 100, -32768},  {inf, 10000, 32767},
      {-inf, 100, -32768},      {std::nanf(""), 100, 0},
  };
  for (const auto& row : rows) {
    measure::Measurements table;
    table.MEASUREMENTS(1, measure::ST_0) = row.value;
    emapsub2::MapGrid grid;
    fill_map_grid(table, measure::ST_0, row.divisor, grid);
    EXPECT_EQ(grid(1, 1), row.cell) << row.value << " / " << row.divisor;
  }
}

TEST(FillMapGrid, LeadSixIMinusOnePlusJAtColumnIRingJ) {
  measure::Measurements table;
  for (int k = 1; k <= 64; ++k) table.MEASUREMENTS(k, measure::R) = 100.0f * static_cast<float>(k);
  emapsub2::MapGrid grid;
  grid(11, 3) = 77;  // column 11 is left to the map drawing
  fill_map_grid(table, measure::R, 100, grid);
  for (int i = 1; i <= 10; ++i) {
    for (int j = 1; j <= 6; ++j) EXPECT_EQ(grid(i, j), 6 * (i - 1) + j) << i << ',' << j;
  }
  EXPECT_EQ(grid(11, 3), 77);
}

}  // namespace
}  // namespace emap::pages

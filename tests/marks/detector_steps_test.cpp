// The detector's steps on small hand-made signals, where a whole record would hide the rule.
#include <gtest/gtest.h>

#include <vector>

#include "marks/baseline.hpp"

namespace emap::marks {
namespace {

// The spatial velocity at 1 kHz as the detector leaves it: 0 in the first 8 ms, where the slope
// is not known, then 3 microvolts per ms of noise, a quieter stretch of 1 from 150 to 170 ms, and
// a complex of 50 at 360 ms. The PR segment is the quietest stretch where v is known, and none at
// all when the complex is too close to the record's start for one.
TEST(DetectorSteps, PrSegmentIsSoughtWhereTheSlopeIsKnown) {
  std::vector<float> v(600, 3.0f);
  for (std::size_t k = 0; k < 8; ++k) v[k] = 0.0f;
  for (std::size_t k = 150; k < 170; ++k) v[k] = 1.0f;
  for (std::size_t k = 350; k < 370; ++k) v[k] = 50.0f;

  const struct {
    std::size_t peak, margin;
    bool found;
    std::size_t at;
    double level;
  } rows[] = {
      {360, 16, true, 160, 1.0},  // the quiet stretch, 300 to 60 ms before the peak
      {200, 16, true, 26, 3.0},   // the stretch lies too late: the first known window
      {90, 16, false, 0, 0.0},    // 60 ms, a window and the margin do not fit before it
      {200, 0, true, 10, 1.8},    // with no margin the unknown zeros would be the quietest
  };
  for (const auto& row : rows) {
    const Quiet quiet = find_pr_segment(v, row.peak, row.margin);
    EXPECT_EQ(quiet.found, row.found) << row.peak << " " << row.margin;
    if (!row.found) continue;
    EXPECT_EQ(quiet.at, row.at) << row.peak << " " << row.margin;
    EXPECT_NEAR(quiet.level, row.level, 1e-6) << row.peak << " " << row.margin;
  }
}

}  // namespace
}  // namespace emap::marks

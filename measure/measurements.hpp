// The measurement table: twelve measurement maps of the 60 leads. The driver owns the one
// instance and has its columns 1 to 6 zeroed (zero_first_six_maps) at the start of every cycle;
// the measurement step fills rows 1 to 60.
//
// Measurements: MEASUREMENTS(k, m), lead k = 1..64 (61 to 64 stay 0.0), map m = 1..12
#pragma once

#include <array>

namespace emap::measure {

inline constexpr int table_rows = 64;
inline constexpr int map_count = 12;
inline constexpr int lead_count = 60;

// Columns of the table, in their fixed order.
enum Map : int {
  AQRST = 1,  // microvolt-ms: QRS onset to T end
  AQRS,       // microvolt-ms: QRS onset to J point
  ASTT,       // microvolt-ms: J point to T end
  ST_0,       // microvolts at the J point, then every 40 ms up to 280 ms after it
  ST_40,
  ST_80,
  ST_120,
  ST_160,
  ST_200,
  ST_240,
  ST_280,
  R,  // microvolts: R-wave height
};

struct Measurements {
  std::array<float, table_rows * map_count> values{};  // column by column

  float& MEASUREMENTS(int k, int m) { return values[(m - 1) * table_rows + (k - 1)]; }
  float MEASUREMENTS(int k, int m) const { return values[(m - 1) * table_rows + (k - 1)]; }
};

}  // namespace emap::measure

// check_marks: the marks against what the measurement reads
// measure_recording: areas, ST potentials and R-wave height of the 60 leads
// zero_first_six_maps: the cycle's fresh start of the accumulated columns
// channel_of_lead: lead numbering
//
// Arithmetic: a scaled sample v(i, c) = (GAIN x SAMPLES(i, c)) x 0.3125 microvolts is computed in
// double precision. An area is stored as a 32-bit float after every added term, as the table
// accumulates it, so the result is the float sum term by term, not the double sum rounded once.
#include "measure/measure_step.hpp"

#include <cmath>
#include <cstdint>
#include <string>

#include "platform/error.hpp"
#include "platform/saturate.hpp"
#include "platform/text.hpp"

namespace emap::measure {

namespace {

constexpr double microvolts_per_raw_unit = 0.3125;  // at GAIN 1
constexpr int last_st_offset = 280;                 // ms after the J point
constexpr int st_step = 40;                         // ms between the ST instants

double scaled(const input::Recording& rec, int i, int c) {
  return (static_cast<double>(rec.GAIN) * static_cast<double>(rec.SAMPLES(i, c))) *
         microvolts_per_raw_unit;
}

// Channels measured side by side.
constexpr int side = 4;

// Adds v(i, c) for i = first..last (both included; nothing when last < first) onto *areas[g]
// for each channel c = cs[g]: each channel's the float sum term by term, the channels side by
// side, so that their chains of additions overlap instead of each waiting for the one before.
void accumulate_areas(const input::Recording& rec, const int (&cs)[side], int first, int last,
                      float* const (&areas)[side]) {
  if (last < first) return;
  const double gain = rec.GAIN;
  const float* column[side];
  float sums[side];
  for (int g = 0; g < side; ++g) {
    // SAMPLES(first, c), the channel's later samples after it.
    column[g] =
        rec.samples.data() + static_cast<std::size_t>(cs[g] - 1) * input::sample_rows + (first - 1);
    sums[g] = *areas[g];
  }
  for (int i = 0; i <= last - first; ++i) {
    for (int g = 0; g < side; ++g) {
      sums[g] =
          static_cast<float>((gain * static_cast<double>(column[g][i])) * microvolts_per_raw_unit +
                             static_cast<double>(sums[g]));
    }
  }
  for (int g = 0; g < side; ++g) *areas[g] = sums[g];
}

// The R-wave peak in raw units: the largest QRS sample truncated toward zero and held at the
// 32-bit limits, never below 0, because r starts at 0 and only a sample at least as large as r
// replaces it.
std::int32_t r_wave_peak(const input::Recording& rec, int c) {
  std::int32_t r = 0;
  for (int i = rec.QRS_ONSET; i <= rec.J_POINT; ++i) {
    if (static_cast<double>(r) <= static_cast<double>(rec.SAMPLES(i, c))) {
      r = platform::truncate_saturated<std::int32_t>(rec.SAMPLES(i, c));
    }
  }
  return r;
}

bool range_inside_samples(std::int32_t first, std::int32_t last) {
  return last < first || (first >= 1 && last <= input::sample_rows);
}

[[noreturn]] void refuse_marks(const input::Recording& rec, std::string_view mark_file,
                               const char* rule) {
  std::string place = "QRS onset " + std::to_string(rec.QRS_ONSET) + ", mark 2 " +
                      std::to_string(rec.MARK_2) + ", J point " + std::to_string(rec.J_POINT) +
                      ", T end " + std::to_string(rec.T_END) + ": " + rule;
  platform::default_error(platform::kind::marks_outside_samples, mark_file, place);
}

}  // namespace

void zero_first_six_maps(Measurements& table) {
  for (int m = 1; m <= 6; ++m) {
    for (int k = 1; k <= table_rows; ++k) table.MEASUREMENTS(k, m) = 0.0f;
  }
}

int channel_of_lead(int lead) {
  int c = 0;
  for (int k = 0; k < lead;) {
    ++c;
    if (!is_unmapped_channel(c)) ++k;
  }
  return c;
}

void check_marks(const input::Recording& rec, std::string_view mark_file) {
  if (rec.J_POINT < 1 || rec.J_POINT > input::sample_rows - last_st_offset) {
    refuse_marks(rec, mark_file, "the J point must lie in 1..744 (its ST-280 sample in 281..1024)");
  }
  if (!range_inside_samples(rec.QRS_ONSET, rec.T_END)) {
    refuse_marks(rec, mark_file, "QRS onset..T end must lie in 1..1024");
  }
  if (!range_inside_samples(rec.QRS_ONSET, rec.J_POINT)) {
    refuse_marks(rec, mark_file, "QRS onset..J point must lie in 1..1024");
  }
  if (!range_inside_samples(rec.J_POINT, rec.T_END)) {
    refuse_marks(rec, mark_file, "J point..T end must lie in 1..1024");
  }
}

void measure_recording(const input::Recording& rec, Measurements& table,
                       std::string_view mark_file) {
  check_marks(rec, mark_file);
  // The leads' channels, lead k on channel lead_channel[k - 1].
  int lead_channel[lead_count];
  int leads = 0;
  for (int c = 1; c <= input::channels; ++c) {
    if (!is_unmapped_channel(c)) lead_channel[leads++] = c;
  }
  // The areas, `side` leads at a time.
  static_assert(lead_count % side == 0);
  for (int k0 = 0; k0 < lead_count; k0 += side) {
    int cs[side];
    float* aqrst[side];
    float* aqrs[side];
    float* astt[side];
    for (int g = 0; g < side; ++g) {
      cs[g] = lead_channel[k0 + g];
      aqrst[g] = &table.MEASUREMENTS(k0 + g + 1, AQRST);
      aqrs[g] = &table.MEASUREMENTS(k0 + g + 1, AQRS);
      astt[g] = &table.MEASUREMENTS(k0 + g + 1, ASTT);
    }
    accumulate_areas(rec, cs, rec.QRS_ONSET, rec.T_END, aqrst);
    // The J-point sample belongs to both the QRS and the ST-T area.
    accumulate_areas(rec, cs, rec.QRS_ONSET, rec.J_POINT, aqrs);
    accumulate_areas(rec, cs, rec.J_POINT, rec.T_END, astt);
  }
  for (int k = 1; k <= lead_count; ++k) {
    const int c = lead_channel[k - 1];
    const std::int32_t r = r_wave_peak(rec, c);
    table.MEASUREMENTS(k, R) = static_cast<float>(
        (static_cast<double>(r) * static_cast<double>(rec.GAIN)) * microvolts_per_raw_unit);
    for (int n = 0; n <= 7; ++n) {
      table.MEASUREMENTS(k, ST_0 + n) =
          static_cast<float>(scaled(rec, rec.J_POINT + st_step * n, c));
    }
  }
}

}  // namespace emap::measure

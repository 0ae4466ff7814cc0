// The measurement step on small fixtures: the rules at the ends of the ranges, the lead numbers,
// the float accumulation, the refusal of marks outside the samples, and a closed-form check of
// all twelve values of all 60 leads.
#include "measure/measure_step.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>

#include "platform/error.hpp"

namespace emap::measure {
namespace {

using input::Recording;

constexpr std::string_view mark_file = "d:\\data\\map\\abc.se (/srv/abc.se)";

// The recording storage is large; tests make it on the heap.
std::unique_ptr<Recording> recording_with_marks(int qrs, int j, int t_end, float gain = 1.0f) {
  auto rec = std::make_unique<Recording>();
  rec->QRS_ONSET = qrs;
  rec->MARK_2 = 0;
  rec->J_POINT = j;
  rec->T_END = t_end;
  rec->GAIN = gain;
  platform::assign_padded(rec->SE_PATH, "d:\\data\\map\\abc.se");
  return rec;
}

TEST(MeasureRanges, EndsEmptyRangesAndPeak) {
  // Channel 1 (lead 1) holds i at sample i, so sums over ranges are easy to state.
  const struct {
    int qrs, j, t_end;
    float aqrst, aqrs, astt, r;
  } rows[] = {
      // Both ends are included: with all three marks equal, each area is v(J).
      {300, 300, 300, 300 * 0.3125f, 300 * 0.3125f, 300 * 0.3125f, 300 * 0.3125f},
      {100, 102, 104, (100 + 101 + 102 + 103 + 104) * 0.3125f, (100 + 101 + 102) * 0.3125f,
       (102 + 103 + 104) * 0.3125f, 102 * 0.3125f},
      // T end before QRS onset: no QRST area. J before QRS onset: no QRS area and R = 0.
      {200, 300, 150, 0.0f, (200 + 300) * 101 / 2 * 0.3125f, 0.0f, 300 * 0.3125f},
      {200, 150, 400, (200 + 400) * 201 / 2 * 0.3125f, 0.0f, (150 + 400) * 251 / 2 * 0.3125f, 0.0f},
  };
  for (const auto& row : rows) {
    auto rec = recording_with_marks(row.qrs, row.j, row.t_end);
    for (int i = 1; i <= input::sample_rows; ++i) rec->SAMPLES(i, 1) = static_cast<float>(i);
    Measurements table;
    measure_recording(*rec, table, mark_file);
    EXPECT_EQ(table.MEASUREMENTS(1, AQRST), row.aqrst)
        << row.qrs << ' ' << row.j << ' ' << row.t_end;
    EXPECT_EQ(table.MEASUREMENTS(1, AQRS), row.aqrs) << row.qrs << ' ' << row.j << ' ' << row.t_end;
    EXPECT_EQ(table.MEASUREMENTS(1, ASTT), row.astt) << row.qrs << ' ' << row.j << ' ' << row.t_end;
    EXPECT_EQ(table.MEASUREMENTS(1, R), row.r) << row.qrs << ' ' << row.j << ' ' << row.t_end;
  }
}

TEST(MeasureRWave, TruncatedRawPeakNeverBelowZero) {
  const struct {
    float samples[3];  // the QRS samples, raw units
    float gain;
    float r;  // microvolts
  } rows[] = {
      {{-5.0f, -1.0f, -300.0f}, 1.0f, 0.0f},  // all negative
      {{0.9f, 0.5f, 0.99f}, 1.0f, 0.0f},      // all below 1
      {{3.0f, 12.7f, 12.2f}, 1.0f, 12 * 0.3125f},
      {{-12.7f, 2.0f, 1.0f}, 1.0f, 2 * 0.3125f},
      {{100.0f, 40.0f, 3.0f}, 32.0f, 100 * 32 * 0.3125f},
      {{100.0f, 40.0f, 3.0f}, 0.25f, 100 * 0.25f * 0.3125f},
      // A raw peak beyond the 32-bit integer range counts as that range's limit.
      {{1.0e30f, 0.0f, 0.0f}, 1.0f, static_cast<float>(2147483647.0 * 0.3125)},
  };
  for (const auto& row : rows) {
    auto rec = recording_with_marks(10, 12, 20, row.gain);
    for (int n = 0; n < 3; ++n) rec->SAMPLES(10 + n, 1) = row.samples[n];
    Measurements table;
    measure_recording(*rec, table, mark_file);
    EXPECT_EQ(table.MEASUREMENTS(1, R), row.r) << row.samples[0] << ' ' << row.samples[1];
  }
}

TEST(MeasureStPotentials, EveryFortyMillisecondsFromTheJPoint) {
  auto rec = recording_with_marks(100, 400, 700);
  for (int n = 0; n <= 7; ++n) rec->SAMPLES(400 + 40 * n, 1) = 320.0f * static_cast<float>(n + 1);
  Measurements table;
  measure_recording(*rec, table, mark_file);
  for (int n = 0; n <= 7; ++n) {
    // With GAIN 1, a raw 320 is 100 microvolts.
    EXPECT_EQ(table.MEASUREMENTS(1, ST_0 + n), 100.0f * static_cast<float>(n + 1)) << n;
  }
  // The last J point whose ST-280 sample exists.
  auto last = recording_with_marks(744, 744, 744);
  last->SAMPLES(1024, 1) = 32.0f;
  measure_recording(*last, table, mark_file);
  EXPECT_EQ(table.MEASUREMENTS(1, ST_280), 10.0f);
}

TEST(MeasureLeads, UnmappedChannelsSkippedAndRowsBeyondSixtyUntouched) {
  EXPECT_EQ(channel_of_lead(1), 1);
  EXPECT_EQ(channel_of_lead(24), 24);
  EXPECT_EQ(channel_of_lead(25), 26);
  EXPECT_EQ(channel_of_lead(30), 31);
  EXPECT_EQ(channel_of_lead(31), 33);
  EXPECT_EQ(channel_of_lead(37), 40);
  EXPECT_EQ(channel_of_lead(43), 47);
  EXPECT_EQ(channel_of_lead(60), 64);

  auto rec = recording_with_marks(1, 1, 1);
  for (int c = 1; c <= input::channels; ++c) rec->SAMPLES(1, c) = static_cast<float>(c) * 3.2f;
  Measurements table;
  for (int m = 1; m <= map_count; ++m) {
    for (int k = 61; k <= 64; ++k) table.MEASUREMENTS(k, m) = -7.0f;
  }
  measure_recording(*rec, table, mark_file);
  for (int k = 1; k <= lead_count; ++k) {
    const int c = channel_of_lead(k);
    const double sample = static_cast<float>(c) * 3.2f;
    EXPECT_EQ(table.MEASUREMENTS(k, ST_0), static_cast<float>(sample * 0.3125)) << k;
  }
  for (int m = 1; m <= map_count; ++m) {
    for (int k = 61; k <= 64; ++k) EXPECT_EQ(table.MEASUREMENTS(k, m), -7.0f);
  }
}

TEST(MeasureAreas, AccumulatedAsFloatsOntoTheTable) {
  auto rec = recording_with_marks(1, 11, 11);
  // 5 x 2^22 microvolts (floats there are 2 apart), then ten terms of 0.3125: each sum rounds
  // back as a float, where the double sum rounded once would give 20971524.
  rec->SAMPLES(1, 1) = 67108864.0f;
  for (int i = 2; i <= 11; ++i) rec->SAMPLES(i, 1) = 1.0f;
  Measurements table;
  measure_recording(*rec, table, mark_file);
  EXPECT_EQ(table.MEASUREMENTS(1, AQRST), 20971520.0f);
  // The areas are added to what the table holds; the driver zeroes them before every cycle.
  Measurements held;
  held.MEASUREMENTS(2, AQRST) = 1000.0f;
  rec->SAMPLES(1, 2) = 32.0f;  // 10 microvolts
  measure_recording(*rec, held, mark_file);
  EXPECT_EQ(held.MEASUREMENTS(2, AQRST), 1010.0f);
}

// Every lead's three areas are its own float sums term by term, however the leads are summed
// together: random samples of every size, against the sums of one lead at a time.
TEST(MeasureAreas, EachLeadsSumTermByTerm) {
  std::mt19937 random(60);
  std::uniform_real_distribution<float> mantissa(-1.0f, 1.0f);
  std::uniform_int_distribution<int> exponent(-8, 24);
  auto rec = recording_with_marks(37, 412, 731, 1.7f);
  for (float& sample : rec->samples) sample = std::ldexp(mantissa(random), exponent(random));
  Measurements table;
  measure_recording(*rec, table, mark_file);
  const auto sum = [&](int c, int first, int last) {
    float area = 0.0f;
    for (int i = first; i <= last; ++i) {
      area = static_cast<float>(
          (static_cast<double>(rec->GAIN) * static_cast<double>(rec->SAMPLES(i, c))) * 0.3125 +
          static_cast<double>(area));
    }
    return area;
  };
  for (int k = 1; k <= lead_count; ++k) {
    const int c = channel_of_lead(k);
    EXPECT_EQ(table.MEASUREMENTS(k, AQRST), sum(c, 37, 731)) << "lead " << k;
    EXPECT_EQ(table.MEASUREMENTS(k, AQRS), sum(c, 37, 412)) << "lead " << k;
    EXPECT_EQ(table.MEASUREMENTS(k, ASTT), sum(c, 412, 731)) << "lead " << k;
  }
}

TEST(MeasureMarks, RefusedWhenTheyWouldReadOutsideTheSamples) {
  const struct {
    int qrs, j, t_end;
    const char* rule;  // empty: accepted
  } rows[] = {
      {100, 300, 600, ""},
      {1, 744, 1024, ""},
      {500, 300, 200, ""},  // empty QRST and QRS ranges read nothing
      {1024, 1, 0, ""},     // all three ranges empty but J..T end: 1..0 is empty too
      {100, 0, 600, "the J point must lie in 1..744"},
      {100, 745, 900, "the J point must lie in 1..744"},
      {0, 300, 600, "QRS onset..T end must lie in 1..1024"},
      {-5, 300, 600, "QRS onset..T end must lie in 1..1024"},
      {100, 300, 1025, "QRS onset..T end must lie in 1..1024"},
      {800, 300, 1025, "QRS onset..T end must lie in 1..1024"},
      {1100, 300, 1025, "J point..T end must lie in 1..1024"},
      {0, 300, -1, "QRS onset..J point must lie in 1..1024"},
      {-2147483647, 5, -2147483647, "QRS onset..T end must lie in 1..1024"},
      {-2147483647, 5, INT32_MIN, "QRS onset..J point must lie in 1..1024"},
  };
  for (const auto& row : rows) {
    auto rec = recording_with_marks(row.qrs, row.j, row.t_end);
    rec->MARK_2 = 42;
    Measurements table;
    table.MEASUREMENTS(1, ST_0) = -1.0f;
    const std::string marks =
        std::to_string(row.qrs) + ' ' + std::to_string(row.j) + ' ' + std::to_string(row.t_end);
    if (*row.rule == '\0') {
      EXPECT_NO_THROW(measure_recording(*rec, table, mark_file)) << marks;
      continue;
    }
    try {
      measure_recording(*rec, table, mark_file);
      ADD_FAILURE() << "accepted " << marks;
    } catch (const platform::Failure& failure) {
      const std::string report = failure.what();
      EXPECT_EQ(report.rfind(
                    "emap: error: marks outside the samples: " + std::string(mark_file) + ": ", 0),
                0u)
          << report;
      EXPECT_NE(report.find("QRS onset " + std::to_string(row.qrs) + ", mark 2 42, J point " +
                            std::to_string(row.j) + ", T end " + std::to_string(row.t_end)),
                std::string::npos)
          << report;
      EXPECT_NE(report.find(row.rule), std::string::npos) << report;
      EXPECT_EQ(table.MEASUREMENTS(1, ST_0), -1.0f) << "measured before the refusal: " << marks;
    }
  }
}

// Per-channel ramps SAMPLES(i, c) = a + b i, small integers so that every partial sum is exact
// as a float: the twelve values then have closed forms.
TEST(MeasureClosedForm, RampsGiveAllTwelveValuesOfAllLeads) {
  const int qrs = 137, j = 233, t_end = 611;
  const float gain = 4.0f;
  auto rec = recording_with_marks(qrs, j, t_end, gain);
  auto a = [](int c) { return c - 30; };
  auto b = [](int c) { return (c % 3) - 1; };
  for (int c = 1; c <= input::channels; ++c) {
    for (int i = 1; i <= input::sample_rows; ++i) {
      rec->SAMPLES(i, c) = static_cast<float>(a(c) + b(c) * i);
    }
  }
  Measurements table;
  measure_recording(*rec, table, mark_file);

  const double unit = gain * 0.3125;
  auto ramp_sum = [&](int c, int p, int q) {
    const double n = q - p + 1;
    return (n * a(c) + b(c) * (p + q) * n / 2) * unit;
  };
  const int unmapped[] = {25, 32, 39, 46};
  int k = 0;
  for (int c = 1; c <= input::channels; ++c) {
    if (std::find(std::begin(unmapped), std::end(unmapped), c) != std::end(unmapped)) continue;
    ++k;
    SCOPED_TRACE("lead " + std::to_string(k) + ", channel " + std::to_string(c));
    EXPECT_EQ(table.MEASUREMENTS(k, AQRST), ramp_sum(c, qrs, t_end));
    EXPECT_EQ(table.MEASUREMENTS(k, AQRS), ramp_sum(c, qrs, j));
    EXPECT_EQ(table.MEASUREMENTS(k, ASTT), ramp_sum(c, j, t_end));
    for (int n = 0; n <= 7; ++n) {
      EXPECT_EQ(table.MEASUREMENTS(k, ST_0 + n), (a(c) + b(c) * (j + 40 * n)) * unit);
    }
    const int peak = std::max({0, a(c) + b(c) * qrs, a(c) + b(c) * j});
    EXPECT_EQ(table.MEASUREMENTS(k, R), peak * unit);
  }
  EXPECT_EQ(k, lead_count);
}

}  // namespace
}  // namespace emap::measure

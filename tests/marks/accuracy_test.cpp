// The scoring of detected marks against annotators: which annotation is which mark of a beat,
// the merge of leads, and each source's own scatter.
#include "marks/accuracy.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

namespace emap::marks {
namespace {

namespace code = formats::annotation_code;

// Annotations from a compact text: one character a sample, " " or "." for no annotation.
std::vector<formats::Annotation> annotations(std::string_view tokens) {
  std::vector<formats::Annotation> out;
  std::int64_t sample = 0;
  for (const char c : tokens) {
    const int kind = c == '('   ? code::wave_onset
                     : c == ')' ? code::wave_offset
                     : c == 'p' ? code::p_wave
                     : c == 't' ? code::t_wave
                     : c == 'N' ? code::normal
                                : 0;
    if (kind != 0) out.push_back({sample, kind, 0, 0, 0, ""});
    ++sample;
  }
  return out;
}

// A mark the annotator left out leaves the beat's mark empty: it never takes the P wave's or
// the T wave's boundary in its place.
TEST(Accuracy, AnnotatorsMarksBelongToTheirOwnWave) {
  const struct {
    const char* tokens;
    std::optional<double> onset, j_point, t_end;  // samples = ms at 1 kHz
  } cases[] = {
      {"(p) (N) t)", 4, 6, 9},
      {"(p)  N) t)", std::nullopt, 6, 9},               // no "(": not the P wave's end
      {"(p) (N  t)", 4, std::nullopt, 9},               // no ")": not the T wave's end
      {"(p) (N) (t", 4, 6, std::nullopt},               // T wave without its end
      {"(p) (N)  ) t)", 4, 6, 12},                      // a stray ")" before the T wave is not it
      {"(p) (N) .... (p) (N) t)", 4, 6, std::nullopt},  // the next beat's T is not this one's
      {"(p)  N() t)", 6, 7, 10},                        // a label a sample before its own onset
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.tokens);
    const auto beats = beats_of_annotator(annotations(row.tokens), 1000.0);
    ASSERT_GE(beats.size(), 1u);
    EXPECT_EQ(beats[0].r_ms, 5.0);
    EXPECT_EQ(beats[0].qrs_onset_ms, row.onset);
    EXPECT_EQ(beats[0].j_point_ms, row.j_point);
    EXPECT_EQ(beats[0].t_end_ms, row.t_end);
  }
}

// Leads merged: the extreme of each mark, or with rank 1 the lead next to it; a beat with too
// few leads for the rank has no mark.
TEST(Accuracy, LeadsMergedAtTheExtremeOrTheRunnerUp) {
  auto beat = [](double r, double on, double j, double t) { return ReferenceBeat{r, on, j, t}; };
  const std::vector<std::vector<ReferenceBeat>> leads = {
      {beat(1000, 950, 1040, 1300), beat(2000, 1950, 2040, 2300)},
      {beat(1010, 940, 1050, 1320)},
      {beat(1020, 945, 1060, 1310)},
  };
  const auto extreme = beats_over_leads(leads);
  ASSERT_EQ(extreme.size(), 2u);
  EXPECT_EQ(extreme[0].r_ms, 1010.0);
  EXPECT_EQ(extreme[0].qrs_onset_ms, 940.0);
  EXPECT_EQ(extreme[0].j_point_ms, 1060.0);
  EXPECT_EQ(extreme[0].t_end_ms, 1320.0);
  const auto next = beats_over_leads(leads, 250.0, 1);
  ASSERT_EQ(next.size(), 2u);
  EXPECT_EQ(next[0].qrs_onset_ms, 945.0);
  EXPECT_EQ(next[0].j_point_ms, 1050.0);
  EXPECT_EQ(next[0].t_end_ms, 1310.0);
  EXPECT_FALSE(next[1].qrs_onset_ms);

  // One annotator scored against another through as_detected: the second beat is found without
  // its marks, which are owed and not found.
  MarkErrors errors;
  score_record(extreme, as_detected(next), errors);
  EXPECT_EQ(errors.found, 2u);
  ASSERT_EQ(errors.qrs_onset.size(), 1u);
  EXPECT_EQ(errors.qrs_onset[0], 5.0);
  EXPECT_EQ(errors.j_point[0], -10.0);
  const Summary summary = summarise(errors);
  EXPECT_EQ(summary.found_share, 1.0);
  EXPECT_EQ(summary.qrs_onset.found_share, 0.5);
  EXPECT_EQ(summary.t_end.found_share, 0.5);
  // The other way round, the first beat has marks the second lacks: none is owed.
  MarkErrors reverse;
  score_record(next, as_detected(extreme), reverse);
  EXPECT_EQ(summarise(reverse).t_end.found_share, 1.0);
}

// Three sources with independent errors of known size (patterns orthogonal to each other and
// to a constant, so the estimate is exact): each own scatter comes back, whatever the biases.
TEST(Accuracy, ThreeCorneredHatGivesEachSourcesOwnScatter) {
  MarkTriples triples;
  const double first = 6.0, second = 3.0, detected = 2.0;
  const int a[] = {1, -1, 1, -1}, b[] = {1, 1, -1, -1}, c[] = {1, -1, -1, 1};
  for (int k = 0; k < 40; ++k) {
    const double truth = 100.0 * k;
    triples.qrs_onset.push_back({truth + first * a[k % 4], truth + 4.0 + second * b[k % 4],
                                 truth - 7.0 + detected * c[k % 4]});
  }
  const ThreeWay own = own_scatter(triples);
  // The SD of +-x over 40 beats with n - 1: x sqrt(40 / 39).
  const double n = std::sqrt(40.0 / 39.0);
  EXPECT_EQ(own.qrs_onset.count, 40u);
  EXPECT_NEAR(own.qrs_onset.first, first * n, 1e-9);
  EXPECT_NEAR(own.qrs_onset.second, second * n, 1e-9);
  EXPECT_NEAR(own.qrs_onset.detected, detected * n, 1e-9);
  EXPECT_EQ(own.j_point.count, 0u);
}

}  // namespace
}  // namespace emap::marks

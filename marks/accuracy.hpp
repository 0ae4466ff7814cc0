// How well detected marks agree with an expert's, over the annotated beats of a record.
//
// ReferenceBeat: an annotated beat: its R mark and the expert's QRS onset, J point and T end
// beats_of_annotator: the beats of one annotation file: "(" N ")" ... "t" ")" in sequence
// beats_over_leads: beats annotated lead by lead merged: earliest onset, latest J point and T end
// MarkErrors: detected - annotated, per mark, over the matched beats
// score_record: each annotated beat matched to the detected beat whose R peak lies within
//               150 ms of its R mark, and the differences gathered
// Summary: mean and standard deviation of each mark's differences, and the share of beats found
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "formats/wfdb_annotation.hpp"
#include "marks/detector.hpp"

namespace emap::marks {

struct ReferenceBeat {
  double r_ms = 0.0;  // the beat label's time, ms from the first sample
  std::optional<double> qrs_onset_ms, j_point_ms, t_end_ms;
};

// The beats of one annotator: every beat label, with the "(" just before it as the QRS onset,
// the ")" just after it as the J point, and the ")" after the next "t" (before the next beat)
// as the T end. Sample positions count at `rate_hz`.
std::vector<ReferenceBeat> beats_of_annotator(const std::vector<formats::Annotation>& annotations,
                                              double rate_hz);

// Beats annotated in several leads merged into one: labels within `window_ms` of each other are
// one beat, with the median label time, the earliest QRS onset, the latest J point and the
// latest T end of its leads.
std::vector<ReferenceBeat> beats_over_leads(const std::vector<std::vector<ReferenceBeat>>& leads,
                                            double window_ms = 250.0);

inline constexpr double match_window_ms = 150.0;

struct MarkErrors {
  std::vector<double> qrs_onset, j_point, t_end;  // detected - annotated, ms
  std::size_t annotated = 0, found = 0;           // beats
};

// Adds the record's beats to `errors`: an annotated beat is found when a detected R peak lies
// within match_window_ms of its label; the nearest one is taken, and each mark both have counts.
void score_record(const std::vector<ReferenceBeat>& annotated,
                  const std::vector<BeatMarks>& detected, MarkErrors& errors);

struct Statistic {
  double mean = 0.0, sd = 0.0;  // ms; sd with n - 1
  std::size_t count = 0;
};

struct Summary {
  Statistic qrs_onset, j_point, t_end;
  double found_share = 0.0;  // found / annotated
};

Summary summarise(const MarkErrors& errors);

}  // namespace emap::marks

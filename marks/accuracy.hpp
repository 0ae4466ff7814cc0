// How well detected marks agree with an expert's, over the annotated beats of a record.
//
// ReferenceBeat: an annotated beat: its R mark and the expert's QRS onset, J point and T end
// beats_of_annotator: the beats of one annotation file: "(" N ")" ... "t" ")" in sequence
// beats_over_leads: beats annotated lead by lead merged: earliest onset, latest J point and T end
//                   (or the runner-up of each: the second earliest onset, the second latest ...)
// as_detected: an annotator's beats in the detector's terms, to score one annotator against another
// MarkErrors: detected - annotated, per mark, over the matched beats
// score_record: each annotated beat matched to the detected beat whose R peak lies within
//               150 ms of its R mark, and the differences gathered
// Summary: mean and standard deviation of each mark's differences, and the share of beats found
// own_scatter: each source's own scatter, from two annotators and the detector on the same beats
#pragma once

#include <array>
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
// latest T end of its leads. With `rank` 1, the mark one lead further in: the second earliest
// onset, the second latest J point and T end (how far the extreme stands off the next lead).
std::vector<ReferenceBeat> beats_over_leads(const std::vector<std::vector<ReferenceBeat>>& leads,
                                            double window_ms = 250.0, std::size_t rank = 0);

// The beats of an annotator as detected beats (R peak at the label), so that score_record
// gives one annotator's marks minus another's.
std::vector<BeatMarks> as_detected(const std::vector<ReferenceBeat>& beats);

inline constexpr double match_window_ms = 150.0;

struct MarkErrors {
  std::vector<double> qrs_onset, j_point, t_end;  // detected - annotated, ms
  std::size_t annotated = 0, found = 0;           // beats
  // The found beats whose annotation has each mark: the ones a detected mark is owed to.
  std::size_t onsets_owed = 0, j_points_owed = 0, t_ends_owed = 0;
};

// Adds the record's beats to `errors`: an annotated beat is found when a detected R peak lies
// within match_window_ms of its label; the nearest one is taken, and each mark both have counts.
// A mark the annotation has and the found beat lacks is owed and not found.
void score_record(const std::vector<ReferenceBeat>& annotated,
                  const std::vector<BeatMarks>& detected, MarkErrors& errors);

struct Statistic {
  double mean = 0.0, sd = 0.0;  // ms; sd with n - 1
  std::size_t count = 0;
  double found_share = 0.0;  // count / the marks owed (0 when none is)
};

struct Summary {
  Statistic qrs_onset, j_point, t_end;
  double found_share = 0.0;  // found / annotated
};

Summary summarise(const MarkErrors& errors);

// The marks of one beat from three sources: the first annotator, the second and the detector.
using MarkTriple = std::array<double, 3>;
struct MarkTriples {
  std::vector<MarkTriple> qrs_onset, j_point, t_end;
};

// Adds the beats of `first` that `second` and `detected` both have (label or R peak within
// match_window_ms), one triple for each mark all three give.
void gather_triples(const std::vector<ReferenceBeat>& first,
                    const std::vector<ReferenceBeat>& second,
                    const std::vector<BeatMarks>& detected, MarkTriples& triples);

// Each source's own scatter by the three-cornered hat: when the three err independently, the
// variance of the difference of two is the sum of their own variances, so each own variance is
// half of (its two pairs' variances minus the third pair's). An SD is given signed: negative
// where the estimate of the variance is (the sources' errors are not independent there, or
// the beats are too few).
struct OwnScatter {
  std::size_t count = 0;
  double first = 0.0, second = 0.0, detected = 0.0;  // SD, ms
};
struct ThreeWay {
  OwnScatter qrs_onset, j_point, t_end;
};

ThreeWay own_scatter(const MarkTriples& triples);

}  // namespace emap::marks

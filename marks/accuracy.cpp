// beats_of_annotator, beats_over_leads, as_detected, score_record, summarise, gather_triples,
// own_scatter
#include "marks/accuracy.hpp"

#include <algorithm>
#include <cmath>

namespace emap::marks {

namespace {

// How far after a beat label an onset "(" may stand and still be taken as that beat's own onset.
// It is used only when no onset comes just before the label.
constexpr double label_before_onset_ms = 10.0;

// Gives the mean and the n - 1 standard deviation of `values`, and found_share as count over
// `owed` when owed is positive. For {2, 4} with owed 4: count 2, found_share 0.5, mean 3, sd
// sqrt(2 / 1) ≈ 1.41. An empty vector leaves mean and sd at 0, and a single value leaves sd at 0.
Statistic statistic(const std::vector<double>& values, std::size_t owed = 0) {
  Statistic s;
  s.count = values.size();
  if (owed > 0) s.found_share = static_cast<double>(s.count) / static_cast<double>(owed);
  if (values.empty()) return s;
  double sum = 0.0;
  for (double v : values) sum += v;
  s.mean = sum / static_cast<double>(values.size());
  if (values.size() > 1) {
    double squares = 0.0;
    for (double v : values) squares += (v - s.mean) * (v - s.mean);
    s.sd = std::sqrt(squares / static_cast<double>(values.size() - 1));
  }
  return s;
}

// The element of `beats` whose time `at` lies nearest `r_ms`, within match_window_ms; null when
// none does.
template <typename Beat, typename Time>
const Beat* nearest_beat(const std::vector<Beat>& beats, double r_ms, Time at) {
  const Beat* nearest = nullptr;
  for (const Beat& b : beats) {
    // A distance equal to match_window_ms still matches. On a tie the earlier element is kept,
    // because only a strictly smaller distance replaces it.
    const double distance = std::abs(at(b) - r_ms);
    if (distance <= match_window_ms &&
        (nearest == nullptr || distance < std::abs(at(*nearest) - r_ms))) {
      nearest = &b;
    }
  }
  return nearest;
}

const BeatMarks* nearest_detected(const std::vector<BeatMarks>& detected, double r_ms) {
  return nearest_beat(detected, r_ms, [](const BeatMarks& b) { return b.r_peak_ms; });
}

}  // namespace

std::vector<ReferenceBeat> beats_of_annotator(const std::vector<formats::Annotation>& annotations,
                                              double rate_hz) {
  namespace code = formats::annotation_code;
  // Sample positions become milliseconds: at 250 Hz a label at sample 100 lies at 400 ms.
  const double ms_per_sample = 1000.0 / rate_hz;
  auto ms = [&](const formats::Annotation& a) {
    return static_cast<double>(a.sample) * ms_per_sample;
  };
  std::vector<ReferenceBeat> beats;
  const std::size_t n = annotations.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (!formats::is_beat_code(annotations[i].code)) continue;
    ReferenceBeat beat;
    beat.r_ms = ms(annotations[i]);
    std::size_t after = i + 1;  // the annotation after the beat label and its onset
    // An onset just before the label wins. Only when it is absent is an onset after the label
    // considered, and then only within label_before_onset_ms: at 250 Hz, 2 samples later (8 ms)
    // qualifies and 3 samples (12 ms) does not.
    if (i > 0 && annotations[i - 1].code == code::wave_onset) {
      beat.qrs_onset_ms = ms(annotations[i - 1]);
    } else if (after < n && annotations[after].code == code::wave_onset &&
               ms(annotations[after]) - beat.r_ms <= label_before_onset_ms) {
      // Some annotators put the beat label a sample or two before its own onset.
      beat.qrs_onset_ms = ms(annotations[after]);
      // Stepping past the taken onset lets the J-point check look at the annotation that follows
      // it.
      ++after;
    }
    if (after < n && annotations[after].code == code::wave_offset) {
      beat.j_point_ms = ms(annotations[after]);
    }
    // Only the first "t" before the next beat label counts. The loop breaks there even when no ")"
    // follows it, so a later "t" of the same beat is never used.
    for (std::size_t k = i + 1; k < n && !formats::is_beat_code(annotations[k].code); ++k) {
      if (annotations[k].code != code::t_wave) continue;
      if (k + 1 < n && annotations[k + 1].code == code::wave_offset) {
        beat.t_end_ms = ms(annotations[k + 1]);
      }
      break;
    }
    beats.push_back(beat);
  }
  return beats;
}

std::vector<ReferenceBeat> beats_over_leads(const std::vector<std::vector<ReferenceBeat>>& leads,
                                            double window_ms, std::size_t rank) {
  std::vector<ReferenceBeat> all;
  for (const auto& lead : leads) all.insert(all.end(), lead.begin(), lead.end());
  // Pooling all leads and sorting by label time makes each beat one run of neighbouring labels.
  std::sort(all.begin(), all.end(),
            [](const ReferenceBeat& a, const ReferenceBeat& b) { return a.r_ms < b.r_ms; });
  // The rank-th value of `values` from the earliest (onset) or the latest (J point, T end).
  auto ranked = [rank](std::vector<double>& values, bool latest) -> std::optional<double> {
    // With no more than `rank` values the mark stays empty. Rank 1 with a single onset gives none,
    // and with onsets {40, 50} it gives 50.
    if (values.size() <= rank) return std::nullopt;
    std::sort(values.begin(), values.end());
    return latest ? values[values.size() - 1 - rank] : values[rank];
  };
  std::vector<ReferenceBeat> merged;
  for (std::size_t i = 0; i < all.size();) {
    std::size_t j = i + 1;
    while (j < all.size() && all[j].r_ms - all[i].r_ms <= window_ms) ++j;
    ReferenceBeat beat;
    std::vector<double> labels, onsets, j_points, t_ends;
    for (std::size_t k = i; k < j; ++k) {
      const ReferenceBeat& b = all[k];
      labels.push_back(b.r_ms);
      if (b.qrs_onset_ms) onsets.push_back(*b.qrs_onset_ms);
      if (b.j_point_ms) j_points.push_back(*b.j_point_ms);
      if (b.t_end_ms) t_ends.push_back(*b.t_end_ms);
    }
    // The labels arrive already sorted, so this is the median: the upper middle one for an even
    // count.
    beat.r_ms = labels[labels.size() / 2];
    beat.qrs_onset_ms = ranked(onsets, false);
    beat.j_point_ms = ranked(j_points, true);
    beat.t_end_ms = ranked(t_ends, true);
    merged.push_back(beat);
    i = j;
  }
  return merged;
}

std::vector<BeatMarks> as_detected(const std::vector<ReferenceBeat>& beats) {
  std::vector<BeatMarks> detected;
  for (const ReferenceBeat& beat : beats) {
    BeatMarks marks;
    marks.r_peak_ms = beat.r_ms;
    marks.qrs_onset_ms = beat.qrs_onset_ms;
    marks.j_point_ms = beat.j_point_ms;
    marks.t_end_ms = beat.t_end_ms;
    detected.push_back(marks);
  }
  return detected;
}

void score_record(const std::vector<ReferenceBeat>& annotated,
                  const std::vector<BeatMarks>& detected, MarkErrors& errors) {
  // Counts are added to what `errors` already holds, so calls over many records accumulate. One
  // detected beat may serve as the match for several annotated beats.
  for (const ReferenceBeat& beat : annotated) {
    ++errors.annotated;
    const BeatMarks* nearest = nearest_detected(detected, beat.r_ms);
    if (nearest == nullptr) continue;
    ++errors.found;
    // Owed counts rise only for found beats, so a missed beat owes no marks. Each bool adds 0 or
    // 1.
    errors.onsets_owed += beat.qrs_onset_ms.has_value();
    errors.j_points_owed += beat.j_point_ms.has_value();
    errors.t_ends_owed += beat.t_end_ms.has_value();
    if (beat.qrs_onset_ms && nearest->qrs_onset_ms)
      errors.qrs_onset.push_back(*nearest->qrs_onset_ms - *beat.qrs_onset_ms);
    if (beat.j_point_ms && nearest->j_point_ms)
      errors.j_point.push_back(*nearest->j_point_ms - *beat.j_point_ms);
    if (beat.t_end_ms && nearest->t_end_ms)
      errors.t_end.push_back(*nearest->t_end_ms - *beat.t_end_ms);
  }
}

Summary summarise(const MarkErrors& errors) {
  Summary summary;
  summary.qrs_onset = statistic(errors.qrs_onset, errors.onsets_owed);
  summary.j_point = statistic(errors.j_point, errors.j_points_owed);
  summary.t_end = statistic(errors.t_end, errors.t_ends_owed);
  // With no annotated beats the share is 0 rather than a division by zero.
  summary.found_share = errors.annotated == 0 ? 0.0
                                              : static_cast<double>(errors.found) /
                                                    static_cast<double>(errors.annotated);
  return summary;
}

void gather_triples(const std::vector<ReferenceBeat>& first,
                    const std::vector<ReferenceBeat>& second,
                    const std::vector<BeatMarks>& detected, MarkTriples& triples) {
  auto add = [](std::optional<double> a, std::optional<double> b, std::optional<double> c,
                std::vector<MarkTriple>& to) {
    if (a && b && c) to.push_back({*a, *b, *c});
  };
  // Each beat of `first` is matched separately in `second` and in `detected`. A triple is added
  // only when all three sources carry that mark.
  for (const ReferenceBeat& beat : first) {
    const ReferenceBeat* other =
        nearest_beat(second, beat.r_ms, [](const ReferenceBeat& b) { return b.r_ms; });
    const BeatMarks* found = nearest_detected(detected, beat.r_ms);
    if (other == nullptr || found == nullptr) continue;
    add(beat.qrs_onset_ms, other->qrs_onset_ms, found->qrs_onset_ms, triples.qrs_onset);
    add(beat.j_point_ms, other->j_point_ms, found->j_point_ms, triples.j_point);
    add(beat.t_end_ms, other->t_end_ms, found->t_end_ms, triples.t_end);
  }
}

ThreeWay own_scatter(const MarkTriples& triples) {
  auto one = [](const std::vector<MarkTriple>& marks) {
    OwnScatter own;
    own.count = marks.size();
    // With fewer than two triples there is no n - 1 variance, so the SDs stay 0 and only count is
    // set.
    if (marks.size() < 2) return own;
    std::vector<double> ab, ac, bc;  // second - first, detected - first, detected - second
    for (const MarkTriple& t : marks) {
      ab.push_back(t[1] - t[0]);
      ac.push_back(t[2] - t[0]);
      bc.push_back(t[2] - t[1]);
    }
    // Squaring each n - 1 SD gives the pair variances. For example, vab 4, vac 9 and vbc 9 give
    // first (4 + 9 - 9) / 2 = 2 → 1.41, second 2 → 1.41 and detected (9 + 9 - 4) / 2 = 7 → 2.65.
    const double vab = std::pow(statistic(ab).sd, 2), vac = std::pow(statistic(ac).sd, 2),
                 vbc = std::pow(statistic(bc).sd, 2);
    auto signed_sd = [](double variance) {
      // A negative estimate keeps its sign on the root: -4 gives -2.
      return variance < 0.0 ? -std::sqrt(-variance) : std::sqrt(variance);
    };
    own.first = signed_sd((vab + vac - vbc) / 2.0);
    own.second = signed_sd((vab + vbc - vac) / 2.0);
    own.detected = signed_sd((vac + vbc - vab) / 2.0);
    return own;
  };
  return {one(triples.qrs_onset), one(triples.j_point), one(triples.t_end)};
}

}  // namespace emap::marks

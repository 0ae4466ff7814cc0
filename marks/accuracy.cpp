// beats_of_annotator, beats_over_leads, score_record, summarise
#include "marks/accuracy.hpp"

#include <algorithm>
#include <cmath>

namespace emap::marks {

namespace {

constexpr double label_before_onset_ms = 10.0;

Statistic statistic(const std::vector<double>& values) {
  Statistic s;
  s.count = values.size();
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

}  // namespace

std::vector<ReferenceBeat> beats_of_annotator(const std::vector<formats::Annotation>& annotations,
                                              double rate_hz) {
  namespace code = formats::annotation_code;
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
    if (i > 0 && annotations[i - 1].code == code::wave_onset) {
      beat.qrs_onset_ms = ms(annotations[i - 1]);
    } else if (after < n && annotations[after].code == code::wave_onset &&
               ms(annotations[after]) - beat.r_ms <= label_before_onset_ms) {
      // Some annotators put the beat label a sample or two before its own onset.
      beat.qrs_onset_ms = ms(annotations[after]);
      ++after;
    }
    if (after < n && annotations[after].code == code::wave_offset) {
      beat.j_point_ms = ms(annotations[after]);
    }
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
                                            double window_ms) {
  std::vector<ReferenceBeat> all;
  for (const auto& lead : leads) all.insert(all.end(), lead.begin(), lead.end());
  std::sort(all.begin(), all.end(),
            [](const ReferenceBeat& a, const ReferenceBeat& b) { return a.r_ms < b.r_ms; });
  std::vector<ReferenceBeat> merged;
  for (std::size_t i = 0; i < all.size();) {
    std::size_t j = i + 1;
    while (j < all.size() && all[j].r_ms - all[i].r_ms <= window_ms) ++j;
    ReferenceBeat beat;
    std::vector<double> labels;
    for (std::size_t k = i; k < j; ++k) {
      const ReferenceBeat& b = all[k];
      labels.push_back(b.r_ms);
      if (b.qrs_onset_ms)
        beat.qrs_onset_ms = std::min(beat.qrs_onset_ms.value_or(*b.qrs_onset_ms), *b.qrs_onset_ms);
      if (b.j_point_ms)
        beat.j_point_ms = std::max(beat.j_point_ms.value_or(*b.j_point_ms), *b.j_point_ms);
      if (b.t_end_ms) beat.t_end_ms = std::max(beat.t_end_ms.value_or(*b.t_end_ms), *b.t_end_ms);
    }
    beat.r_ms = labels[labels.size() / 2];
    merged.push_back(beat);
    i = j;
  }
  return merged;
}

void score_record(const std::vector<ReferenceBeat>& annotated,
                  const std::vector<BeatMarks>& detected, MarkErrors& errors) {
  for (const ReferenceBeat& beat : annotated) {
    ++errors.annotated;
    const BeatMarks* nearest = nullptr;
    for (const BeatMarks& d : detected) {
      const double distance = std::abs(d.r_peak_ms - beat.r_ms);
      if (distance <= match_window_ms &&
          (nearest == nullptr || distance < std::abs(nearest->r_peak_ms - beat.r_ms))) {
        nearest = &d;
      }
    }
    if (nearest == nullptr) continue;
    ++errors.found;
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
  summary.qrs_onset = statistic(errors.qrs_onset);
  summary.j_point = statistic(errors.j_point);
  summary.t_end = statistic(errors.t_end);
  summary.found_share = errors.annotated == 0 ? 0.0
                                              : static_cast<double>(errors.found) /
                                                    static_cast<double>(errors.annotated);
  return summary;
}

}  // namespace emap::marks

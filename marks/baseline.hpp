// The isoelectric level of a beat: where the leads rest between beats, and the line every
// lead's deflections are measured from.
//
// Quiet, find_pr_segment: the quietest stretch of the spatial velocity before a complex, its
//   PR segment: the first knot of the beat's isoelectric line and the noise level of the beat
// BaselineLine: each lead's isoelectric line through its levels at one or two knots (the
//   beat's PR segment and the next beat's, or the TP level after its T wave); a line, so that
//   baseline wander under the beat is taken out with it
// combined_amplitude: the length of the vector of all leads' distances from their lines
#pragma once

#include <cstddef>
#include <vector>

#include "marks/working_leads.hpp"

namespace emap::marks {

inline constexpr int iso_window = 20;  // the PR segment's quiet stretch, ms

struct Quiet {
  bool found = false;
  std::size_t at = 0;  // centre of the quietest iso_window before the complex
  double level = 0.0;  // its mean v, microvolts per ms
};

// The PR segment: the iso_window of least mean v from 300 to 60 ms before v's peak at `peak`,
// and no nearer than `margin` to the record's start, where v is not known (it is 0 there).
Quiet find_pr_segment(const std::vector<float>& v, std::size_t peak, std::size_t margin);

// A knot's level is the lead's mean over the iso_window around it; with one knot the line is
// flat at its level. The levels are kept in the workspace's vectors.
struct BaselineLine {
  std::vector<double>& a;  // each lead's level at the first knot, microvolts
  std::vector<double>& b;  // ... at the second
  std::size_t first = 0, second = 0;
  bool two = false;

  void fit(const WorkingLeads& leads);
  double slope(std::size_t l) const {
    return two ? (b[l] - a[l]) / (static_cast<double>(second) - static_cast<double>(first)) : 0.0;
  }
  double at(std::size_t l, double k) const {
    if (!two) return a[l];
    return a[l] + (b[l] - a[l]) * (k - static_cast<double>(first)) /
                      (static_cast<double>(second) - static_cast<double>(first));
  }
};

// The amplitude from `from` to `to` (both included) into `out`, microvolts.
void combined_amplitude(const WorkingLeads& leads, const BaselineLine& line, std::size_t from,
                        std::size_t to, std::vector<float>& out);

}  // namespace emap::marks

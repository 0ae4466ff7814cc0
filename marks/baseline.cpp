// find_pr_segment, BaselineLine::fit, combined_amplitude
#include "marks/baseline.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace emap::marks {

namespace {

// The quiet window is searched in samples before the peak: windows start no earlier than 300
// before it and end before 60 before it.
constexpr int iso_search_from = 300, iso_search_to = 60;  // before v's peak

// Gives the mean of lead l over iso_window samples centred on `centre`. The window is cut at the
// record's start and at leads.length, so near either end it is off-centre or shorter.
double knot_level(const WorkingLeads& leads, std::size_t l, std::size_t centre) {
  const std::size_t from = centre > iso_window / 2 ? centre - iso_window / 2 : 0;
  const std::size_t to = std::min(leads.length, from + iso_window);
  double sum = 0.0;
  for (std::size_t k = from; k < to; ++k) sum += leads.y(l, k);
  return sum / static_cast<double>(to - from);
}

}  // namespace

Quiet find_pr_segment(const std::vector<float>& v, std::size_t peak, std::size_t margin) {
  Quiet quiet;
  // When the peak is too close to the start, no window fits between margin and 60 samples before
  // the peak, so found stays false.
  if (peak < iso_search_to + iso_window + margin) return quiet;
  const std::size_t from = std::max(margin, peak > iso_search_from ? peak - iso_search_from : 0);
  const std::size_t to = peak - iso_search_to;  // window starts before this
  double sum = 0.0;
  // This running sum is updated by adding the entering sample and dropping the leaving one, so
  // each shift costs constant time.
  for (std::size_t k = from; k < from + iso_window; ++k) sum += v[k];
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t start = from;; ++start) {
    // The strict comparison keeps the earliest of equally quiet windows. The recorded position is
    // the window's middle.
    if (sum < best) {
      best = sum;
      quiet.at = start + iso_window / 2;
    }
    if (start + iso_window >= to) break;
    sum += v[start + iso_window] - v[start];
  }
  quiet.found = true;
  quiet.level = best / iso_window;
  return quiet;
}

void BaselineLine::fit(const WorkingLeads& leads) {
  a.resize(leads.count);
  b.resize(leads.count);
  for (std::size_t l = 0; l < leads.count; ++l) {
    a[l] = knot_level(leads, l, first);
    // With one knot, b copies a, so the line is flat.
    b[l] = two ? knot_level(leads, l, second) : a[l];
  }
}

void combined_amplitude(const WorkingLeads& leads, const BaselineLine& line, std::size_t from,
                        std::size_t to, std::vector<float>& out) {
  // The range is inclusive: from 10 to 14 gives 5 values.
  out.assign(to - from + 1, 0.0f);
  for (std::size_t l = 0; l < leads.count; ++l) {
    const float* y = leads.samples(l) + from;
    const auto drift = static_cast<float>(line.slope(l));
    // The baseline is taken at `from` and then advanced by the slope once per sample through i.
    const auto level = static_cast<float>(line.at(l, static_cast<double>(from)));
    for (std::size_t i = 0; i < out.size(); ++i) {
      const float z = y[i] - (level + drift * static_cast<float>(i));
      out[i] += z * z;
    }
  }
  // The root is taken only after every lead's squares have been summed, so each value is the root
  // of the sum of squares across leads.
  for (float& m : out) m = std::sqrt(m);
}

}  // namespace emap::marks

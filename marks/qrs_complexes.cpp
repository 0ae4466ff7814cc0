// combined_slope, find_qrs_complexes, velocity_peak_at
//
// Candidates are the largest e within every 200 ms. A candidate above the running threshold
// NPK + 0.25 (SPK - NPK) is a beat, unless it follows a beat within 360 ms with less than half
// its slope (a T wave); SPK and NPK follow the heights of beats and of the other candidates. A
// gap of 1.66 mean RR intervals without a beat is searched again at half the threshold. Nothing
// below energy_over_median times the median of e, or with too small a slope, is ever a beat.
#include "marks/qrs_complexes.hpp"

#include <algorithm>
#include <cmath>

namespace emap::marks {

namespace {

constexpr int energy_half_width = 50;

// The QRS detector (adaptive thresholds after Pan and Tompkins).
constexpr int candidate_spacing = 200;  // one candidate peak of e per 200 ms
constexpr int refractory = 250;         // no two beats closer than this
constexpr int t_wave_window = 360;      // a candidate this soon after a beat may be its T wave
constexpr int learning_period = 2000;   // the thresholds start from the first 2 s
constexpr double threshold_fraction = 0.25;
constexpr double search_back_rr = 1.66;  // a gap this many mean RR long is searched again
constexpr std::size_t rr_kept = 8;       // the mean RR is that of the last eight intervals
// A beat must stand out of the record: e at least this many times its median, and a spatial
// velocity of at least this many microvolts per ms (a 50 microvolt complex of 25 ms).
constexpr double energy_over_median = 8.0;
constexpr double minimum_velocity = 2.0;

// The spatial velocity of `leads` into `v`.
void spatial_velocity(const WorkingLeads& leads, std::vector<float>& v) {
  const std::size_t n = leads.length;
  v.assign(n, 0.0f);
  const std::size_t h = leads.step;
  const float step = 2.0f * static_cast<float>(h);
  for (std::size_t l = 0; l < leads.count; ++l) {
    const float* y = leads.samples(l);
    for (std::size_t k = h; k + h < n; ++k) {
      const float d = (y[k + h] - y[k - h]) / step;
      v[k] += d * d;
    }
  }
  for (float& x : v) x = std::sqrt(x);
}

float velocity_peak(const Workspace& workspace, std::size_t at) {
  return workspace.velocity[velocity_peak_at(workspace.velocity, at)];
}

}  // namespace

void combined_slope(const WorkingLeads& leads, Workspace& workspace) {
  const std::size_t n = leads.length;
  spatial_velocity(leads, workspace.velocity);
  workspace.scratch.resize(n);
  for (std::size_t k = 0; k < n; ++k)
    workspace.scratch[k] = workspace.velocity[k] * workspace.velocity[k];
  workspace.energy.resize(n);
  moving_average(workspace.scratch, workspace.energy, energy_half_width);
}

std::size_t velocity_peak_at(const std::vector<float>& v, std::size_t at) {
  const std::size_t from = at > velocity_peak_search ? at - velocity_peak_search : 0;
  const std::size_t to = std::min(v.size(), at + velocity_peak_search + 1);
  return static_cast<std::size_t>(std::max_element(v.begin() + static_cast<std::ptrdiff_t>(from),
                                                   v.begin() + static_cast<std::ptrdiff_t>(to)) -
                                  v.begin());
}

void find_qrs_complexes(Workspace& workspace) {
  const std::vector<float>& e = workspace.energy;
  const std::size_t n = e.size();
  std::vector<std::size_t>& beats = workspace.peaks;
  beats.clear();
  if (n < 3) return;

  // Candidates: local maxima, of which only the larger of two within candidate_spacing stays.
  std::vector<std::size_t>& candidates = workspace.candidates;
  candidates.clear();
  for (std::size_t k = 1; k + 1 < n; ++k) {
    if (!(e[k] > e[k - 1] && e[k] >= e[k + 1])) continue;
    if (!candidates.empty() && k - candidates.back() < candidate_spacing) {
      if (e[k] > e[candidates.back()]) candidates.back() = k;
      continue;
    }
    candidates.push_back(k);
  }
  if (candidates.empty()) return;

  // The median of e, from every 8th sample.
  workspace.scratch.clear();
  for (std::size_t k = 0; k < n; k += 8) workspace.scratch.push_back(e[k]);
  auto middle =
      workspace.scratch.begin() + static_cast<std::ptrdiff_t>(workspace.scratch.size() / 2);
  std::nth_element(workspace.scratch.begin(), middle, workspace.scratch.end());
  const double floor = energy_over_median * static_cast<double>(*middle);
  auto stands_out = [&](std::size_t k) {
    return static_cast<double>(e[k]) > floor && velocity_peak(workspace, k) >= minimum_velocity;
  };

  double spk = 0.0, npk = 0.0;
  for (std::size_t c : candidates) {
    if (c >= learning_period) break;
    spk = std::max(spk, static_cast<double>(e[c]));
  }
  spk *= 0.5;
  npk = static_cast<double>(*middle);
  double threshold = npk + threshold_fraction * (spk - npk);

  std::vector<double>& rr = workspace.rr;  // the last rr_kept RR intervals
  rr.clear();
  std::size_t last_searched = 0;  // candidates before this index were already searched back
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const std::size_t c = candidates[i];
    const double h = e[c];
    bool beat = h > threshold && stands_out(c);
    if (beat && !beats.empty()) {
      const std::size_t gap = c - beats.back();
      if (gap < refractory) {
        beat = false;
      } else if (gap < t_wave_window &&
                 velocity_peak(workspace, c) < 0.5f * velocity_peak(workspace, beats.back())) {
        beat = false;
      }
    }
    if (beat) {
      // Search back over a long gap before this beat.
      if (!beats.empty() && rr.size() >= 2) {
        double mean_rr = 0.0;
        for (double r : rr) mean_rr += r;
        mean_rr /= static_cast<double>(rr.size());
        if (static_cast<double>(c - beats.back()) > search_back_rr * mean_rr) {
          std::size_t best = 0;
          double best_h = 0.0;
          for (std::size_t j = last_searched; j < i; ++j) {
            const std::size_t b = candidates[j];
            if (b <= beats.back() + refractory || b + refractory >= c) continue;
            if (e[b] > best_h && e[b] > 0.5 * threshold && stands_out(b)) {
              best = b;
              best_h = e[b];
            }
          }
          if (best != 0) {
            rr.push_back(static_cast<double>(best - beats.back()));
            beats.push_back(best);
            spk = 0.25 * best_h + 0.75 * spk;
          }
        }
      }
      if (!beats.empty()) rr.push_back(static_cast<double>(c - beats.back()));
      // A search back adds two intervals at once.
      while (rr.size() > rr_kept) rr.erase(rr.begin());
      beats.push_back(c);
      last_searched = i + 1;
      spk = 0.125 * h + 0.875 * spk;
    } else {
      npk = 0.125 * h + 0.875 * npk;
    }
    threshold = npk + threshold_fraction * (spk - npk);
  }
}

}  // namespace emap::marks

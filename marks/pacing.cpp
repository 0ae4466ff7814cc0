// find_pacing_spikes, bridge_pacing_spikes, pacing_stimuli, onset_after_stimulus
//
// A stimulus is a run of at most pacing_spike_ms that leaves the lead and comes back to where
// it left. Left in, the smoothing would spread it over the slopes around it and the complex's
// onset would be found on it; bridged, the complex it starts is delineated as any other, and
// only the step it leaves behind can still reach the onset (onset_after_stimulus).
#include "marks/pacing.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "marks/working_leads.hpp"

namespace emap::marks {

namespace {

// Pacemaker spikes: at most 4 ms, and at least 200 microvolts from the samples on either side.
constexpr double pacing_spike_ms = 4.0;
constexpr double pacing_spike_height = 200.0;
// A pacemaker stimulates at most three chambers a beat (atrium, right and left ventricle), and
// no faster than a few beats a second: more than this many spikes within half a second are the
// lead's own fast activity (noise, a stimulator's carrier above the leads' band), not stimuli.
constexpr std::size_t densest_stimuli = 8;
constexpr double density_window_ms = 500.0;

// Drops every spike of a stretch where more than densest_stimuli start within
// density_window_ms of each other: no pacemaker fires so often, so none of them is taken for a
// stimulus (bridging them would cut the lead's own signal into straight lines).
void drop_dense_spikes(std::vector<std::pair<std::size_t, std::size_t>>& spikes, double rate_hz) {
  if (spikes.size() <= densest_stimuli) return;
  const double window = density_window_ms * rate_hz / 1000.0;
  // spikes[i ... last] start within the window of spikes[i]; a spike is dense when such a run
  // from it or from an earlier spike holds it. Dense runs are found before the spikes they hold
  // are reached, so the kept ones are moved down in the same pass.
  std::size_t last = 0, kept = 0;
  std::ptrdiff_t dense_to = -1;
  for (std::size_t i = 0; i < spikes.size(); ++i) {
    last = std::max(last, i);
    while (last + 1 < spikes.size() &&
           static_cast<double>(spikes[last + 1].first - spikes[i].first) < window) {
      ++last;
    }
    if (last - i + 1 > densest_stimuli) dense_to = static_cast<std::ptrdiff_t>(last);
    if (static_cast<std::ptrdiff_t>(i) > dense_to) spikes[kept++] = spikes[i];
  }
  spikes.resize(kept);
}

}  // namespace

// A spike's farthest sample stands at least pacing_spike_height away from the mean of the
// samples on either side, and every sample of the run four times further than those two
// samples stand from each other and from their own neighbours (a stimulus's decaying second
// sample belongs to it). The steepest QRS complex moves less between two samples than it moves
// over the run, so a complex is never taken for a spike. A spike found on one lead is taken out
// of all.
void find_pacing_spikes(const LeadSignals& signals, Workspace& workspace) {
  auto& spikes = workspace.spikes;
  auto& marked = workspace.spike_samples;
  spikes.clear();
  marked.clear();
  const auto longest = std::max<std::size_t>(
      1, static_cast<std::size_t>(std::lround(pacing_spike_ms * signals.rate_hz / 1000.0)));
  const double height = pacing_spike_height / signals.microvolts_per_unit;
  for (std::size_t l : workspace.used_leads) {
    const std::span<const float> x = signals.leads[l];
    const std::size_t n = x.size();
    if (marked.empty()) marked.assign(n, 0);
    for (std::size_t k = 2; k + longest + 2 < n; ++k) {
      if (std::abs(static_cast<double>(x[k]) - x[k - 1]) < height) continue;
      // The longest run that is a spike. The runs from k grow one sample at a time, so the
      // lowest and highest sample of each follow from the one before: a stimulus of many
      // samples at a high rate costs a pass over it, not one per length.
      std::size_t spike = 0;
      double low = std::numeric_limits<double>::infinity(), high = -low;
      for (std::size_t w = 1; w <= longest; ++w) {
        low = std::min(low, static_cast<double>(x[k + w - 1]));
        high = std::max(high, static_cast<double>(x[k + w - 1]));
        const double a = x[k - 1], b = x[k + w];
        const double mid = 0.5 * (a + b);
        // The run's samples measured from mid on the side x[k] stands: the nearest and the
        // farthest.
        const bool above = x[k] >= mid;
        const double least = above ? low - mid : -(high - mid);
        const double most = std::max(0.0, above ? high - mid : -(low - mid));
        const double still = 4.0 * std::max({std::abs(b - a), std::abs(a - x[k - 2]),
                                             std::abs(static_cast<double>(x[k + w + 1]) - b)});
        if (most >= height && least >= still) spike = w;
      }
      if (spike > 0) {
        for (std::size_t j = k; j < k + spike; ++j) marked[j] = 1;
        k += spike;
      }
    }
  }
  for (std::size_t k = 0; k < marked.size(); ++k) {
    if (!marked[k]) continue;
    std::size_t end = k;
    while (end < marked.size() && marked[end]) ++end;
    spikes.emplace_back(k, end);  // [k, end)
    k = end;
  }
  drop_dense_spikes(spikes, signals.rate_hz);
}

// Each spike becomes a straight line from the sample before it to the sample after it. A spike
// never starts before the lead's third sample nor ends at its last, so both are there.
std::span<const float> bridge_pacing_spikes(
    std::span<const float> lead, const std::vector<std::pair<std::size_t, std::size_t>>& spikes,
    std::vector<float>& mended) {
  if (spikes.empty()) return lead;
  mended.assign(lead.begin(), lead.end());
  for (const auto& [first, end] : spikes) {
    const float a = mended[first - 1], b = mended[end];
    for (std::size_t j = first; j < end; ++j) {
      mended[j] =
          a + (b - a) * static_cast<float>(j + 1 - first) / static_cast<float>(end + 1 - first);
    }
  }
  return mended;
}

// A stimulus at the working rate: `end`, the first instant after it, and `reach`, the first
// instant whose slope it touches: the resampling's, the smoothing's and the slope's half widths
// before it.
void pacing_stimuli(const LeadSignals& signals, std::size_t slope_step, Workspace& workspace) {
  workspace.stimuli.clear();
  const double to_working = working_rate_hz / signals.rate_hz;
  // The cubic interpolation reads two samples either side, after the low-pass of a fast
  // record has spread each sample over its own half length.
  const double spread =
      (2.0 + static_cast<double>(anti_alias_half_length(signals.rate_hz))) * to_working +
      smoothing_half_width * time_scale(signals) + static_cast<double>(slope_step);
  for (const auto& [first, end] : workspace.spikes) {
    workspace.stimuli.push_back(
        {static_cast<std::size_t>(std::max(0.0, static_cast<double>(first) * to_working - spread)),
         static_cast<std::size_t>(std::ceil(static_cast<double>(end) * to_working))});
  }
}

// A paced complex begins where its stimulus ends: an onset that only the stimulus and the step
// it leaves behind reach is moved to its end. A complex already under way before the stimulus
// touches the slopes (a fusion beat) keeps its onset.
std::optional<double> onset_after_stimulus(const std::vector<Stimulus>& stimuli, std::size_t peak,
                                           std::optional<double> onset) {
  auto after = std::lower_bound(stimuli.begin(), stimuli.end(), peak,
                                [](const Stimulus& s, std::size_t at) { return s.end < at; });
  if (onset && after != stimuli.begin()) {
    const Stimulus& stimulus = *--after;
    if (*onset < static_cast<double>(stimulus.end) &&
        *onset >= static_cast<double>(stimulus.reach)) {
      return static_cast<double>(stimulus.end);
    }
  }
  return onset;
}

}  // namespace emap::marks

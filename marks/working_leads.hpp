// The leads as every step after resampling sees them: at the working rate of 1 kHz, in
// microvolts, one after the other in the workspace.
//
// WorkingLeads: the used leads at the working rate, and the half step of their slopes
// time_scale: how much longer a record below 500 Hz is smoothed and its slopes taken over
// moving_average: a centred moving average, the smoothing of the leads and of the QRS energy
// anti_alias_half_length: how far the low-pass before the resampling of a fast record reaches
// make_working_leads: every used lead, its pacing spikes bridged, resampled to 1 kHz in
//   microvolts (resample_to_working_rate, low-passed first above 1 kHz) and smoothed
//
// Notation, for every step. An index k is the instant k ms after the record's first sample, so
// every duration is in ms = samples. y_l(k): lead l smoothed, in microvolts. d_l(k) =
// (y_l(k + h) - y_l(k - h)) / 2h, its slope in microvolts per ms, h = WorkingLeads::step (4 ms,
// 8 ms below 500 Hz). v(k) = sqrt(sum over l of d_l(k)^2): the spatial velocity. e(k): v^2
// averaged over the 101 ms centred on k, the QRS detector's signal.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "marks/detector.hpp"

namespace emap::marks {

inline constexpr double working_rate_hz = 1000.0;

// Smoothing of each lead: a centred moving average of 9 ms, which keeps the QRS's edges sharp
// while taking out most mains interference and muscle noise.
inline constexpr int smoothing_half_width = 4;
inline constexpr int slope_half_step = 4;  // d_l over 8 ms

struct WorkingLeads {
  std::vector<float>& data;  // lead after lead, `length` samples each
  std::size_t count = 0, length = 0;
  std::size_t step = slope_half_step;  // h
  std::span<float> lead(std::size_t l) { return {data.data() + l * length, length}; }
  const float* samples(std::size_t l) const { return data.data() + l * length; }
  float y(std::size_t l, std::size_t k) const { return data[l * length + k]; }
};

// A record sampled below 500 Hz carries nothing above 125 Hz or so: its leads are smoothed,
// and their slopes taken, over twice the time.
inline int time_scale(const LeadSignals& signals) {
  return signals.rate_hz < 500.0 ? 2 : 1;
}

// Half the length, in the record's samples, of the low-pass filter a record faster than the
// working rate goes through before it is taken at 1 kHz (0 at 1 kHz and below): a sample
// reaches this far either side into the working leads.
std::size_t anti_alias_half_length(double rate_hz);

// Centred moving average of `in` over 2 half + 1 samples (fewer at the ends) into `out`.
void moving_average(std::span<const float> in, std::span<float> out, int half);

// The used leads of `signals` (workspace.used_leads) made working leads in workspace.smoothed;
// also finds the pacing stimuli (workspace.spikes, workspace.stimuli). The slow baseline needs
// no filter here: the QRS detector and the delineation of the complex see only slopes, and the
// T wave is measured from each beat's own isoelectric line (baseline.hpp).
WorkingLeads make_working_leads(const LeadSignals& signals, std::size_t working_length,
                                Workspace& workspace);

}  // namespace emap::marks

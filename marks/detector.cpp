// check_leads, remove_pacing_spikes, resample_to_working_rate, remove_baseline, combined_slope,
// find_qrs_complexes, find_qrs_onset, find_j_point, find_j_point_by_leads, find_r_peak,
// find_t_end, find_t_end_by_leads: the steps of detect_marks
//
// Notation. Everything after resampling runs at the working rate of 1 kHz, so an index k is the
// instant k ms after the record's first sample and every duration below is in ms = samples.
// y_l(k): lead l smoothed, in microvolts. d_l(k) = (y_l(k + 4) - y_l(k - 4)) / 8, its slope in
// microvolts per ms. v(k) = sqrt(sum over l of d_l(k)^2): the spatial velocity. e(k): v^2
// averaged over the 101 ms centred on k, the QRS detector's signal.
#include "marks/detector.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace emap::marks {

namespace {

constexpr double working_rate_hz = 1000.0;

// Smoothing of each lead: a centred moving average of 9 ms, which keeps the QRS's edges sharp
// while taking out most mains interference and muscle noise.
constexpr int smoothing_half_width = 4;
constexpr int slope_half_step = 4;  // d_l over 8 ms
constexpr int energy_half_width = 50;

// The QRS detector (adaptive thresholds after Pan and Tompkins).
constexpr int candidate_spacing = 200;  // one candidate peak of e per 200 ms
constexpr int refractory = 250;         // no two beats closer than this
constexpr int t_wave_window = 360;      // a candidate this soon after a beat may be its T wave
constexpr int learning_period = 2000;   // the thresholds start from the first 2 s
constexpr double threshold_fraction = 0.25;
constexpr double search_back_rr = 1.66;  // a gap this many mean RR long is searched again
// A beat must stand out of the record: e at least this many times its median, and a spatial
// velocity of at least this many microvolts per ms (a 50 microvolt complex of 25 ms).
constexpr double energy_over_median = 8.0;
constexpr double minimum_velocity = 2.0;

// Delineation of the QRS complex on v.
constexpr int velocity_peak_search = 60;  // v's peak within 60 ms of e's
constexpr int qrs_search = 200;           // onset and J point within 200 ms of that peak
// v below the threshold this long is quiet: briefly before the complex, where the P wave may
// follow closely, longer after it, where slurred terminal forces dip and rise again.
constexpr int onset_quiet_run = 4, j_point_quiet_run = 12;
constexpr int iso_window = 20;                            // the PR segment's quiet stretch
constexpr int iso_search_from = 300, iso_search_to = 60;  // before v's peak
constexpr double onset_fraction = 0.04;                   // of v's peak
constexpr double j_point_fraction = 0.10;
constexpr double noise_factor = 2.5;  // thresholds at least this times the quiet level
// A trough of v before the complex ends the onset's walk (see quiet_edge): v at most
// trough_depth thresholds, below its own value for trough_run ms beyond, and a small wave
// beyond it, rising by trough_rise thresholds but staying under trough_cap thresholds within
// trough_reach ms.
constexpr int trough_run = 6, trough_reach = 30;
constexpr double trough_depth = 2.0, trough_rise = 0.5, trough_cap = 3.0;
// The J point lead by lead, on the leads whose largest slope near v's peak is at least this
// share of the steepest lead's.
constexpr double j_lead_share = 0.2;

// The T wave.
constexpr int t_search_after_j = 60;
constexpr int t_limb_search = 250;     // steepest descent within 250 ms of the T peak
constexpr int qt_limit = 700;          // without a next beat, T ends within 700 ms of onset
constexpr double rr_fraction = 0.75;   // ... else within 0.75 RR of the R peak
constexpr int before_next_beat = 120;  // and this long before the next beat's peak
constexpr int post_t_from = 40, post_t_to = 80;  // the TP level after T, with no next beat
constexpr double minimum_t_amplitude = 15.0;     // microvolts above the quiet level
constexpr double t_over_noise = 3.0;
// The T end lead by lead: the windowed area of Zhang et al. over 128 ms. The large T leads,
// at least t_lead_share of the largest, give the T end; a smaller lead (at least
// t_small_lead_share) moves it later only when it ends more than t_dispersion_margin after
// them (see find_t_end_by_leads).
constexpr std::size_t t_area_window = 128;
constexpr double t_lead_share = 0.6, t_small_lead_share = 0.2;
constexpr double t_dispersion_margin = 10.0;
// Past the area's maximum, a lead still falling faster than t_settle_slope of its last limb's
// steepest slope has not settled yet; it settles within t_settle_reach ms or keeps the area's
// end. Its T end is where it has come within t_settle_share of its T height of the level it
// settles at (its mean over t_settle_window ms from there).
constexpr double t_settle_slope = 0.1, t_settle_share = 0.05;
constexpr std::size_t t_settle_reach = 60, t_settle_window = 10;

// Pacemaker spikes: at most 4 ms, and at least 200 microvolts from the samples on either side.
constexpr double pacing_spike_ms = 4.0;
constexpr double pacing_spike_height = 200.0;

// Lead checks.
constexpr double flat_range = 10.0;         // microvolts from lowest to highest sample
constexpr int clip_run_ms = 8;              // this long at a lead's extreme value is clipping,
constexpr double clip_step_share = 0.02;    // when met by a step of 2 % of the lead's range
constexpr double clipped_lead_share = 0.3;  // a lead clipped this much of the record is set aside
constexpr int clip_guard_before = 250, clip_guard_after = 600;  // around a beat's v peak

std::string format_ms(double ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", ms);
  return text;
}

// Centred moving average of `in` over 2 half + 1 samples (fewer at the ends) into `out`; the
// running sum is kept in double, so long records lose nothing to rounding.
void moving_average(std::span<const float> in, std::span<float> out, int half) {
  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(in.size()), h = half;
  double sum = 0.0;
  std::ptrdiff_t from = 0, to = 0;  // the sum holds in[from, to)
  auto edge = [&](std::ptrdiff_t k) {
    const std::ptrdiff_t want_to = std::min(n, k + h + 1),
                         want_from = std::max<std::ptrdiff_t>(0, k - h);
    while (to < want_to) sum += in[to++];
    while (from < want_from) sum -= in[from++];
    out[k] = static_cast<float>(sum / static_cast<double>(to - from));
  };
  std::ptrdiff_t k = 0;
  for (; k < std::min(n, h + 1); ++k) edge(k);
  // Inside, the window is whole: one sample in and one out.
  const double width = static_cast<double>(2 * h + 1);
  if (k + h < n) {
    for (; k + h < n; ++k) {
      sum += static_cast<double>(in[k + h]) - in[k - h - 1];
      out[k] = static_cast<float>(sum / width);
    }
    from = k - h - 1;
    to = k + h;
  }
  for (; k < n; ++k) edge(k);
}

// The used leads at the working rate inside the workspace, and the half step of their slopes.
struct Leads {
  std::vector<float>& data;
  std::size_t count = 0, length = 0;
  std::size_t step = slope_half_step;
  std::span<float> lead(std::size_t l) { return {data.data() + l * length, length}; }
  float y(std::size_t l, std::size_t k) const { return data[l * length + k]; }
};

// A record sampled below 500 Hz carries nothing above 125 Hz or so: its leads are smoothed,
// and their slopes taken, over twice the time.
int time_scale(const LeadSignals& signals) {
  return signals.rate_hz < 500.0 ? 2 : 1;
}

// The lowest and highest value of a lead, and whether every value is a number, in one pass the
// compiler can vectorise: v - v is 0 for every finite value and NaN for any other, and a NaN
// compares unequal. Eight lanes keep their own minimum, maximum and check, folded at the end, so
// that no comparison has to wait for the one before it.
struct ValueRange {
  float low, high;
  bool finite;
};
ValueRange value_range(std::span<const float> lead) {
  constexpr std::size_t lanes = 8;
  float low[lanes], high[lanes];
  int finite[lanes];
  for (std::size_t j = 0; j < lanes; ++j) {
    low[j] = std::numeric_limits<float>::infinity();
    high[j] = -low[j];
    finite[j] = 1;
  }
  auto take = [&](std::size_t j, float value) {
    finite[j] &= static_cast<int>(value - value == 0.0f);
    low[j] = value < low[j] ? value : low[j];
    high[j] = value > high[j] ? value : high[j];
  };
  std::size_t k = 0;
  for (; k + lanes <= lead.size(); k += lanes) {
    for (std::size_t j = 0; j < lanes; ++j) take(j, lead[k + j]);
  }
  for (; k < lead.size(); ++k) take(0, lead[k]);
  ValueRange range{low[0], high[0], finite[0] != 0};
  for (std::size_t j = 1; j < lanes; ++j) {
    range.low = std::min(range.low, low[j]);
    range.high = std::max(range.high, high[j]);
    range.finite = range.finite && finite[j] != 0;
  }
  return range;
}

// ---------------------------------------------------------------------------------------------
// check_leads: a lead whose samples hardly move is flat, and one that sits at its lowest or
// highest value for runs of at least clip_run_ms is clipped there. Flat leads and leads clipped
// over much of the record are set aside; the clipped stretches of the others are remembered, at
// the working rate, so that no beat is delineated across them.
void check_leads(const LeadSignals& signals, std::size_t working_length, Workspace& workspace,
                 Detection& detection) {
  workspace.used_leads.clear();
  workspace.clipped.assign(working_length, 0);
  const double to_working = working_rate_hz / signals.rate_hz;
  const std::size_t run_samples =
      std::max<std::size_t>(3, static_cast<std::size_t>(std::lround(clip_run_ms / to_working)));
  for (std::size_t l = 0; l < signals.leads.size(); ++l) {
    const std::span<const float> lead = signals.leads[l];
    const auto [low, high, finite] = value_range(lead);
    if (!finite) {
      detection.notes.push_back("lead " + std::to_string(l + 1) +
                                " set aside: it holds a value that is not a number");
      continue;
    }
    if ((static_cast<double>(high) - low) * signals.microvolts_per_unit < flat_range) {
      detection.notes.push_back("lead " + std::to_string(l + 1) + " set aside: flat");
      continue;
    }
    // Runs at the extremes; none when the extremes are not met often enough to make one.
    std::size_t at_extremes = 0;
    for (const float value : lead) {
      at_extremes += static_cast<std::size_t>((value == low) | (value == high));
    }
    std::size_t clipped_samples = 0;
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    for (std::size_t k = 0; at_extremes >= run_samples && k < lead.size();) {
      if (lead[k] != low && lead[k] != high) {
        ++k;
        continue;
      }
      std::size_t end = k;
      while (end < lead.size() && lead[end] == lead[k]) ++end;
      // A converter's limit is met with a steep step; a flat top of a small, smooth wave, which
      // the integer steps of a recording show too, is not clipping.
      const double steep = clip_step_share * (static_cast<double>(high) - low);
      const bool steep_in = k > 0 && std::abs(static_cast<double>(lead[k]) - lead[k - 1]) > steep;
      const bool steep_out =
          end < lead.size() && std::abs(static_cast<double>(lead[end]) - lead[end - 1]) > steep;
      if (end - k >= run_samples && (steep_in || steep_out)) {
        clipped_samples += end - k;
        runs.emplace_back(k, end);
      }
      k = end;
    }
    if (static_cast<double>(clipped_samples) >
        clipped_lead_share * static_cast<double>(lead.size())) {
      detection.notes.push_back(
          "lead " + std::to_string(l + 1) + " set aside: clipped over " +
          std::to_string(std::lround(100.0 * static_cast<double>(clipped_samples) /
                                     static_cast<double>(lead.size()))) +
          " % of the record");
      continue;
    }
    for (const auto& [from, to] : runs) {
      const auto first =
          static_cast<std::size_t>(std::floor(static_cast<double>(from) * to_working));
      const auto last =
          std::min(working_length,
                   static_cast<std::size_t>(std::ceil(static_cast<double>(to) * to_working)) + 1);
      for (std::size_t k = first; k < last; ++k) workspace.clipped[k] = 1;
    }
    workspace.used_leads.push_back(l);
  }
}

// ---------------------------------------------------------------------------------------------
// resample_to_working_rate: lead `l` in microvolts at 1 kHz into `out`, by cubic (Catmull-Rom)
// interpolation between the record's samples; a record at 1 kHz is only scaled.
void resample_to_working_rate(const LeadSignals& signals, std::span<const float> lead,
                              std::span<float> out) {
  const auto scale = static_cast<float>(signals.microvolts_per_unit);
  if (signals.rate_hz == working_rate_hz) {
    for (std::size_t k = 0; k < out.size(); ++k) out[k] = lead[k] * scale;
    return;
  }
  const double step = signals.rate_hz / working_rate_hz;
  const std::ptrdiff_t last = static_cast<std::ptrdiff_t>(lead.size()) - 1;
  auto at = [&](std::ptrdiff_t i) { return lead[std::clamp<std::ptrdiff_t>(i, 0, last)]; };
  for (std::size_t k = 0; k < out.size(); ++k) {
    const double t = static_cast<double>(k) * step;
    const auto i = static_cast<std::ptrdiff_t>(t);
    const auto f = static_cast<float>(t - static_cast<double>(i));
    const float p0 = at(i - 1), p1 = at(i), p2 = at(i + 1), p3 = at(i + 2);
    const float value =
        p1 + 0.5f * f *
                 (p2 - p0 +
                  f * (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3 + f * (3.0f * (p1 - p2) + p3 - p0)));
    out[k] = value * scale;
  }
}

// ---------------------------------------------------------------------------------------------
// remove_baseline, first half: every used lead resampled and smoothed into the workspace. The
// slow baseline needs no filter for the QRS detector, which sees only slopes; the beat's own
// isoelectric line is drawn through its PR levels (baseline_line below).
// remove_pacing_spikes, first half: the samples of a pacemaker's stimulus. A spike is a run of
// at most pacing_spike_ms that leaves the lead and comes back to where it left: its farthest
// sample stands at least pacing_spike_height away from the mean of the samples on either side,
// and every sample of the run four times further than those two samples stand from each other
// and from their own neighbours (a stimulus's decaying second sample belongs to it). The steepest
// QRS complex moves less between two samples than it moves over the run, so a complex is never
// taken for a spike. A spike found on one lead is taken out of all.
void find_pacing_spikes(const LeadSignals& signals, const std::vector<std::size_t>& used,
                        std::vector<std::pair<std::size_t, std::size_t>>& spikes) {
  spikes.clear();
  const auto longest = std::max<std::size_t>(
      1, static_cast<std::size_t>(std::lround(pacing_spike_ms * signals.rate_hz / 1000.0)));
  const double height = pacing_spike_height / signals.microvolts_per_unit;
  std::vector<char> marked;
  for (std::size_t l : used) {
    const std::span<const float> x = signals.leads[l];
    const std::size_t n = x.size();
    if (marked.empty()) marked.assign(n, 0);
    for (std::size_t k = 2; k + longest + 2 < n; ++k) {
      if (std::abs(static_cast<double>(x[k]) - x[k - 1]) < height) continue;
      for (std::size_t w = longest; w >= 1; --w) {  // the longest run that is a spike
        const double a = x[k - 1], b = x[k + w];
        const double mid = 0.5 * (a + b);
        const double side = x[k] >= mid ? 1.0 : -1.0;
        double least = std::numeric_limits<double>::infinity(), most = 0.0;
        for (std::size_t j = k; j < k + w; ++j) {
          least = std::min(least, side * (x[j] - mid));
          most = std::max(most, side * (x[j] - mid));
        }
        const double still = 4.0 * std::max({std::abs(b - a), std::abs(a - x[k - 2]),
                                             std::abs(static_cast<double>(x[k + w + 1]) - b)});
        if (most >= height && least >= still) {
          for (std::size_t j = k; j < k + w; ++j) marked[j] = 1;
          k += w;
          break;
        }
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
}

// A pacing stimulus at the working rate: `end`, the first instant after it, and `reach`, the
// first instant whose slope it touches: the resampling's, the smoothing's and the slope's half
// widths before it.
struct Stimulus {
  std::size_t reach = 0, end = 0;
};

Leads smooth_leads(const LeadSignals& signals, std::size_t working_length, Workspace& workspace,
                   std::vector<Stimulus>& stimuli) {
  const std::size_t count = workspace.used_leads.size();
  workspace.smoothed.resize(count * working_length);
  workspace.scratch.resize(working_length);
  const int scale = time_scale(signals);
  Leads leads{workspace.smoothed, count, working_length,
              static_cast<std::size_t>(slope_half_step * scale)};
  std::vector<std::pair<std::size_t, std::size_t>> spikes;
  find_pacing_spikes(signals, workspace.used_leads, spikes);
  stimuli.clear();
  const double to_working = working_rate_hz / signals.rate_hz;
  // The cubic interpolation reads two samples either side.
  const double spread =
      2.0 * to_working + smoothing_half_width * scale + static_cast<double>(leads.step);
  for (const auto& [first, end] : spikes) {
    stimuli.push_back(
        {static_cast<std::size_t>(std::max(0.0, static_cast<double>(first) * to_working - spread)),
         static_cast<std::size_t>(std::ceil(static_cast<double>(end) * to_working))});
  }
  std::vector<float> mended;
  for (std::size_t u = 0; u < count; ++u) {
    std::span<const float> lead = signals.leads[workspace.used_leads[u]];
    if (!spikes.empty()) {
      // remove_pacing_spikes, second half: each spike bridged by a straight line.
      mended.assign(lead.begin(), lead.end());
      for (const auto& [first, end] : spikes) {
        const float a = mended[first - 1], b = mended[end];
        for (std::size_t j = first; j < end; ++j) {
          mended[j] =
              a + (b - a) * static_cast<float>(j + 1 - first) / static_cast<float>(end + 1 - first);
        }
      }
      lead = mended;
    }
    resample_to_working_rate(signals, lead, workspace.scratch);
    moving_average(workspace.scratch, leads.lead(u), smoothing_half_width * scale);
  }
  return leads;
}

// The spatial velocity of `leads` into `v`.
void spatial_velocity(const Leads& leads, std::vector<float>& v) {
  const std::size_t n = leads.length;
  v.assign(n, 0.0f);
  const std::size_t h = leads.step;
  const float step = 2.0f * static_cast<float>(h);
  for (std::size_t l = 0; l < leads.count; ++l) {
    const float* y = leads.data.data() + l * n;
    for (std::size_t k = h; k + h < n; ++k) {
      const float d = (y[k + h] - y[k - h]) / step;
      v[k] += d * d;
    }
  }
  for (float& x : v) x = std::sqrt(x);
}

// combined_slope: v(k) and e(k).
void combined_slope(const Leads& leads, Workspace& workspace) {
  const std::size_t n = leads.length;
  spatial_velocity(leads, workspace.velocity);
  workspace.scratch.resize(n);
  for (std::size_t k = 0; k < n; ++k)
    workspace.scratch[k] = workspace.velocity[k] * workspace.velocity[k];
  workspace.energy.resize(n);
  moving_average(workspace.scratch, workspace.energy, energy_half_width);
}

// ---------------------------------------------------------------------------------------------
// find_qrs_complexes: the peaks of e that are QRS complexes, as indices.
//
// Candidates are the largest e within every 200 ms. A candidate above the running threshold
// NPK + 0.25 (SPK - NPK) is a beat, unless it follows a beat within 360 ms with less than half
// its slope (a T wave); SPK and NPK follow the heights of beats and of the other candidates. A
// gap of 1.66 mean RR intervals without a beat is searched again at half the threshold. Nothing
// below energy_over_median times the median of e, or with too small a slope, is ever a beat.
float velocity_peak(const Workspace& workspace, std::size_t at) {
  const std::size_t n = workspace.velocity.size();
  const std::size_t from = at > velocity_peak_search ? at - velocity_peak_search : 0;
  const std::size_t to = std::min(n, at + velocity_peak_search + 1);
  return *std::max_element(workspace.velocity.begin() + static_cast<std::ptrdiff_t>(from),
                           workspace.velocity.begin() + static_cast<std::ptrdiff_t>(to));
}

void find_qrs_complexes(Workspace& workspace) {
  const std::vector<float>& e = workspace.energy;
  const std::size_t n = e.size();
  std::vector<std::size_t>& beats = workspace.peaks;
  beats.clear();
  if (n < 3) return;

  // Candidates: local maxima, of which only the larger of two within candidate_spacing stays.
  std::vector<std::size_t> candidates;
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

  std::vector<double> rr;         // the last eight RR intervals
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
          for (std::size_t j = std::max(last_searched, std::size_t{0}); j < i; ++j) {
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
      if (rr.size() > 8) rr.erase(rr.begin());
      beats.push_back(c);
      last_searched = i + 1;
      spk = 0.125 * h + 0.875 * spk;
    } else {
      npk = 0.125 * h + 0.875 * npk;
    }
    threshold = npk + threshold_fraction * (spk - npk);
  }
}

// ---------------------------------------------------------------------------------------------
// The delineation of one beat.

struct Quiet {
  bool found = false;
  std::size_t at = 0;  // centre of the quietest iso_window before the complex
  double level = 0.0;  // its mean v
};

// The PR segment: the iso_window of least mean v from 300 to 60 ms before v's peak.
Quiet find_pr_segment(const std::vector<float>& v, std::size_t peak) {
  Quiet quiet;
  if (peak < iso_search_to + iso_window) return quiet;
  const std::size_t from = peak > iso_search_from ? peak - iso_search_from : 0;
  const std::size_t to = peak - iso_search_to;  // window starts before this
  double sum = 0.0;
  for (std::size_t k = from; k < from + iso_window; ++k) sum += v[k];
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t start = from;; ++start) {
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

// Walks from v's peak in `direction` until v has stayed below `threshold` for `run_length` ms;
// the mark is where v crossed the threshold, interpolated between samples. Empty when the walk
// leaves the record or the search span first. With `stop_at_trough`, the walk also ends at a
// trough of v (trough_depth thresholds or less, v higher for trough_run ms beyond it) with a
// small wave beyond it: a P wave running into the complex, whose slopes never fall to the
// threshold between them; the trough is the onset then. A wave beyond that is steep (over
// trough_cap thresholds) is part of the complex (a Q wave), and the walk goes on.
std::optional<double> quiet_edge(std::span<const float> v, std::size_t peak, int direction,
                                 double threshold, int run_length, std::size_t margin,
                                 bool stop_at_trough = false) {
  const auto n = static_cast<std::ptrdiff_t>(v.size());
  // Within `margin` of either end v is not known (the slope's step and the smoothing leave
  // the record there): a walk that reaches it has found no quiet stretch.
  const auto edge = static_cast<std::ptrdiff_t>(margin);
  const auto inside = [&](std::ptrdiff_t k) { return k >= edge && k < n - edge; };
  const auto trough = [&](std::ptrdiff_t k) {
    if (v[k] > trough_depth * threshold || !inside(k + direction * trough_run)) return false;
    for (std::ptrdiff_t r = 1; r <= trough_run; ++r) {
      if (!(v[k + direction * r] > v[k])) return false;
    }
    double beyond = 0.0;
    for (std::ptrdiff_t r = 1; r <= trough_reach && inside(k + direction * r); ++r) {
      beyond = std::max(beyond, static_cast<double>(v[k + direction * r]));
    }
    return beyond >= v[k] + trough_rise * threshold && beyond < trough_cap * threshold;
  };
  std::ptrdiff_t run = 0;
  for (std::ptrdiff_t step = 0; step <= qrs_search; ++step) {
    const std::ptrdiff_t k = static_cast<std::ptrdiff_t>(peak) + direction * step;
    if (!inside(k)) return std::nullopt;
    if (stop_at_trough && trough(k)) return static_cast<double>(k);
    if (v[k] < threshold) {
      if (++run == run_length) {
        // The first quiet sample and the loud one before it.
        const std::ptrdiff_t quiet = k - direction * (run_length - 1);
        const std::ptrdiff_t loud = quiet - direction;
        const double vq = v[quiet], vl = v[loud];
        const double f = vl > vq ? (vl - threshold) / (vl - vq) : 0.0;
        return static_cast<double>(loud) + direction * std::clamp(f, 0.0, 1.0);
      }
    } else {
      run = 0;
    }
  }
  return std::nullopt;
}

// find_qrs_onset and find_j_point: the quiet edges of the complex, at thresholds relative to
// its peak spatial velocity and never below the PR segment's noise.
std::optional<double> find_qrs_onset(const std::vector<float>& v, std::size_t peak, float vmax,
                                     const Quiet& quiet, std::size_t margin) {
  const double threshold = std::max(onset_fraction * vmax, noise_factor * quiet.level);
  return quiet_edge(v, peak, -1, threshold, onset_quiet_run, margin, true);
}

std::optional<double> find_j_point(const std::vector<float>& v, std::size_t peak, float vmax,
                                   const Quiet& quiet, std::size_t margin) {
  const double threshold = std::max(j_point_fraction * vmax, noise_factor * quiet.level);
  return quiet_edge(v, peak, +1, threshold, j_point_quiet_run, margin);
}

// find_j_point_by_leads: the J point as the last lead's end of the complex. On each lead, s(k) =
// |d_l(k)| is walked from the lead's own steepest point near v's peak as v is by find_j_point,
// at a threshold of j_point_fraction of that slope and never below noise_factor times the
// lead's mean s over the PR segment; the latest over the leads whose steepest slope is at least
// j_lead_share of the steepest lead's is the J point. Empty when no lead gives one.
std::optional<double> find_j_point_by_leads(const Leads& leads, std::size_t peak,
                                            const Quiet& quiet, std::size_t margin,
                                            std::vector<float>& s) {
  const std::size_t n = leads.length, h = leads.step;
  // The span the walks can reach, and the span v's peak is sought in.
  const std::size_t from = std::max(margin, peak > qrs_search + 1 ? peak - qrs_search - 1 : 0);
  const std::size_t to = std::min(n - margin, peak + qrs_search + j_point_quiet_run + 2);
  if (from + 2 * velocity_peak_search >= to || from < h || to + h > n) return std::nullopt;
  const std::size_t near_from =
      std::max(from, peak > velocity_peak_search ? peak - velocity_peak_search : 0);
  const std::size_t near_to = std::min(to - 1, peak + velocity_peak_search);
  const double over = 1.0 / (2.0 * static_cast<double>(h));
  auto slope = [&](std::size_t l, std::size_t k) {
    return static_cast<float>(std::abs(leads.y(l, k + h) - leads.y(l, k - h)) * over);
  };
  std::vector<float> steepest(leads.count, 0.0f);
  std::vector<std::size_t> own(leads.count, near_from);  // each lead's steepest point
  for (std::size_t l = 0; l < leads.count; ++l) {
    for (std::size_t k = near_from; k <= near_to; ++k) {
      const float d = slope(l, k);
      if (d > steepest[l]) {
        steepest[l] = d;
        own[l] = k;
      }
    }
  }
  const float largest = *std::max_element(steepest.begin(), steepest.end());
  std::optional<double> latest;
  for (std::size_t l = 0; l < leads.count; ++l) {
    if (steepest[l] < j_lead_share * largest || steepest[l] <= 0.0f) continue;
    // The walk goes forward from the lead's steepest point: s holds s(own ... to - 1).
    s.resize(to - own[l]);
    for (std::size_t k = own[l]; k < to; ++k) s[k - own[l]] = slope(l, k);
    double noise = 0.0;
    if (quiet.found) {
      const std::size_t q0 = std::max(h, quiet.at - iso_window / 2);
      for (std::size_t k = q0; k < q0 + iso_window; ++k) noise += slope(l, k);
      noise /= iso_window;
    }
    const double threshold = std::max(j_point_fraction * steepest[l], noise_factor * noise);
    if (auto end = quiet_edge(s, 0, +1, threshold, j_point_quiet_run, 0)) {
      const double at = *end + static_cast<double>(own[l]);
      latest = std::max(latest.value_or(at), at);
    }
  }
  return latest;
}

// The isoelectric line of every lead: through its levels at two knots (a knot's level is the
// lead's mean over the iso_window around it), or flat at the first knot's level.
struct BaselineLine {
  std::size_t first = 0, second = 0;
  bool two = false;
  std::vector<double> a, b;  // each lead's level at the knots

  void fit(const Leads& leads) {
    a.resize(leads.count);
    b.resize(leads.count);
    for (std::size_t l = 0; l < leads.count; ++l) {
      a[l] = level(leads, l, first);
      b[l] = two ? level(leads, l, second) : a[l];
    }
  }
  double slope(std::size_t l) const {
    return two ? (b[l] - a[l]) / (static_cast<double>(second) - static_cast<double>(first)) : 0.0;
  }
  double at(std::size_t l, double k) const {
    if (!two) return a[l];
    return a[l] + (b[l] - a[l]) * (k - static_cast<double>(first)) /
                      (static_cast<double>(second) - static_cast<double>(first));
  }
  static double level(const Leads& leads, std::size_t l, std::size_t centre) {
    const std::size_t from = centre > iso_window / 2 ? centre - iso_window / 2 : 0;
    const std::size_t to = std::min(leads.length, from + iso_window);
    double sum = 0.0;
    for (std::size_t k = from; k < to; ++k) sum += leads.y(l, k);
    return sum / static_cast<double>(to - from);
  }
};

// find_r_peak: the largest distance of the lead vector from its isoelectric level between the
// onset and the J point (or around v's peak when either is missing).
double find_r_peak(const Leads& leads, const BaselineLine& line, std::size_t from, std::size_t to) {
  double best = -1.0;
  std::size_t best_k = from;
  for (std::size_t k = from; k <= to && k < leads.length; ++k) {
    double sum = 0.0;
    for (std::size_t l = 0; l < leads.count; ++l) {
      const double z = leads.y(l, k) - line.at(l, static_cast<double>(k));
      sum += z * z;
    }
    if (sum > best) {
      best = sum;
      best_k = k;
    }
  }
  return static_cast<double>(best_k);
}

// The combined T wave: the length of the vector of all leads' distances from their isoelectric
// lines, from `from` to `to`, into `out`.
void combined_amplitude(const Leads& leads, const BaselineLine& line, std::size_t from,
                        std::size_t to, std::vector<float>& out) {
  out.assign(to - from + 1, 0.0f);
  for (std::size_t l = 0; l < leads.count; ++l) {
    const float* y = leads.data.data() + l * leads.length + from;
    const auto drift = static_cast<float>(line.slope(l));
    const auto level = static_cast<float>(line.at(l, static_cast<double>(from)));
    for (std::size_t i = 0; i < out.size(); ++i) {
      const float z = y[i] - (level + drift * static_cast<float>(i));
      out[i] += z * z;
    }
  }
  for (float& m : out) m = std::sqrt(m);
}

struct TEnd {
  std::optional<double> at;
  std::string why;  // when empty
};

// find_t_end: the tangent method on the combined T wave. Its peak is the largest amplitude
// from 60 ms after the J point to the end of the search window; the last limb's steepest
// descent within 250 ms after the peak gives a tangent, whose meeting with the quiet level (the
// amplitude the PR segment shows) is the T end.
TEnd find_t_end(const Leads& leads, const BaselineLine& line, double j_point, std::size_t limit,
                double quiet_amplitude, std::vector<float>& amplitude) {
  TEnd result;
  const auto from = static_cast<std::size_t>(j_point) + t_search_after_j;
  const std::size_t h = leads.step;
  if (from + 2 * h + 2 >= limit) {
    result.why = "the next beat or the end of the record leaves no room for the T wave";
    return result;
  }
  combined_amplitude(leads, line, from, limit, amplitude);
  const std::size_t n = amplitude.size();
  const std::size_t peak = static_cast<std::size_t>(
      std::max_element(amplitude.begin(), amplitude.end()) - amplitude.begin());
  const double height = amplitude[peak];
  if (height < quiet_amplitude * t_over_noise || height - quiet_amplitude < minimum_t_amplitude) {
    result.why = "no T wave stands out of the noise";
    return result;
  }
  double steepest = 0.0;
  std::size_t at = 0;
  const std::size_t last = std::min(n - 1 - h, peak + t_limb_search);
  for (std::size_t k = std::max(peak, h); k <= last; ++k) {
    const double slope = (amplitude[k + h] - amplitude[k - h]) / (2.0 * static_cast<double>(h));
    if (slope < steepest) {
      steepest = slope;
      at = k;
    }
  }
  if (steepest >= 0.0) {
    result.why = "the T wave does not come down within its search window";
    return result;
  }
  const double end = static_cast<double>(at) + (quiet_amplitude - amplitude[at]) / steepest;
  // The T wave must have come down within the window: a limb still falling at its end, or a
  // tangent meeting the quiet level past the window, is a T wave cut off.
  if (end >= static_cast<double>(n - 1) || at + h >= n - 1 - h) {
    result.why = "the T wave runs past the end of the search window";
    return result;
  }
  result.at = static_cast<double>(from) + end;
  return result;
}

// The T end of a lead past its area's maximum at `end` (see find_t_end_by_leads): z signed so
// that the T wave is positive, its slope over 2 h samples; `falling` the slope (negative) below
// which the lead still comes down, `within` the distance from its settled level that counts as
// come down.
std::size_t settled_t_end(std::span<const float> z, std::size_t end, std::size_t h, double falling,
                          double within) {
  const std::size_t n = z.size();
  if (end < h || end + h + 1 >= n) return end;
  const std::size_t stop = std::min(n - 1 - h, end + t_settle_reach);
  auto slope = [&](std::size_t i) {
    return (static_cast<double>(z[i + h]) - z[i - h]) / (2.0 * static_cast<double>(h));
  };
  std::size_t settled = end;
  while (settled < stop && slope(settled) < falling) ++settled;
  if (settled == stop) return end;  // still coming down: the area's end stands
  const std::size_t to = std::min(n, settled + t_settle_window);
  double level = 0.0;
  for (std::size_t i = settled; i < to; ++i) level += z[i];
  level /= static_cast<double>(to - settled);
  for (std::size_t i = end; i < settled; ++i) {
    if (z[i] - level <= within) return i;
  }
  return settled;
}

// find_t_end_by_leads: the T end lead by lead, by the windowed-area method (Zhang et al.): on
// lead l, with z(k) its distance from the isoelectric line signed so that the T wave is
// positive, A(t) = sum of z(j) - z(t) over the 128 ms before t is largest where the last limb
// has come down and flattened out; it is sought from the limb's steepest point to the end of
// the search window. A(t) needs no isoelectric level of its own, only the line's slope, so an
// offset of the line moves nothing.
//
// A slow tail flattens gradually, and the area's maximum lies where it bends, before the lead
// has come all the way down. So the walk goes on from there while the lead still falls faster
// than t_settle_slope of its steepest, to where it settles; the T end is the first point from
// the area's maximum within t_settle_share of the T height of the level it settles at. That is
// the lead's own level a few ms later, not the isoelectric line's, so baseline wander and an
// offset of the line move it no more than they move the area. A wave that ends abruptly has
// come down at the area's maximum already and keeps it.
//
// The beat's T end is the global one, where the last lead's T wave ends: the latest over the
// large T leads (at least t_lead_share of the largest). A smaller lead's end is less certain:
// on a model whose leads all end at once, the ends of leads a quarter of the largest scatter
// up to 8 ms after the large leads' with the noise. So a smaller lead (at least
// t_small_lead_share) sets the T end only when it ends more than t_dispersion_margin after
// the large leads: a real lateness of its repolarisation, as lateral and limb leads often show,
// and not the scatter. Empty when no lead's area peaks inside the window.
//
// `combined_end` is the combined T wave's tangent end: the T wave as a whole has come down
// there, so a lead's T peak and the steepest point of its last limb lie before it. A lead's
// larger deflection after it is baseline wander, a U wave or the next P wave, not its T wave.
std::optional<double> find_t_end_by_leads(const Leads& leads, const BaselineLine& line,
                                          double j_point, std::size_t limit, double combined_end,
                                          std::vector<float>& z) {
  const auto from = static_cast<std::size_t>(j_point) + t_search_after_j;
  const std::size_t h = leads.step;
  // The window must hold the area's 128 ms before the earliest steepest point.
  const std::size_t base = from > t_area_window ? from - t_area_window : 0;
  if (from + 2 * h + 2 >= limit || from < base + h) return std::nullopt;
  const std::size_t length = limit - base + 1;
  const std::size_t peak_to =
      std::clamp(static_cast<std::size_t>(std::max(0.0, combined_end)), from, limit);

  struct LeadT {
    double height = 0.0, sign = 1.0;
    std::size_t peak = 0;
  };
  std::vector<LeadT> t(leads.count);
  double largest = 0.0;
  for (std::size_t l = 0; l < leads.count; ++l) {
    const float* y = leads.data.data() + l * leads.length;
    const double drift = line.slope(l);
    double level = line.at(l, static_cast<double>(from));
    for (std::size_t k = from; k <= peak_to; ++k, level += drift) {
      const double d = y[k] - level;
      if (std::abs(d) > t[l].height) t[l] = {std::abs(d), d >= 0.0 ? 1.0 : -1.0, k};
    }
    largest = std::max(largest, t[l].height);
  }
  std::optional<double> latest_large, latest_small;
  z.resize(length);
  for (std::size_t l = 0; l < leads.count; ++l) {
    if (t[l].height < t_small_lead_share * largest || t[l].height < minimum_t_amplitude) continue;
    const float* y = leads.data.data() + l * leads.length;
    const double drift = line.slope(l);
    double level = line.at(l, static_cast<double>(base));
    for (std::size_t k = base; k <= limit; ++k, level += drift) {
      z[k - base] = static_cast<float>(t[l].sign * (y[k] - level));
    }
    // The last limb's steepest point.
    double steepest = 0.0;
    std::size_t at = 0;
    const std::size_t last = std::min({length - 1 - h, t[l].peak - base + t_limb_search,
                                       std::max(peak_to - base, t[l].peak - base + 2 * h)});
    for (std::size_t i = t[l].peak - base; i <= last; ++i) {
      const double slope = (z[i + h] - z[i - h]) / (2.0 * static_cast<double>(h));
      if (slope < steepest) {
        steepest = slope;
        at = i;
      }
    }
    if (steepest >= 0.0 || at < t_area_window) continue;
    double sum = 0.0;  // z over the 128 ms ending at i
    for (std::size_t i = at + 1 - t_area_window; i <= at; ++i) sum += z[i];
    double best = -std::numeric_limits<double>::infinity();
    std::size_t end = at;
    for (std::size_t i = at; i < length; ++i) {
      if (i > at) sum += static_cast<double>(z[i]) - z[i - t_area_window];
      const double area = sum - static_cast<double>(t_area_window) * z[i];
      if (area > best) {
        best = area;
        end = i;
      }
    }
    // An area still growing at the window's end is a T wave cut off.
    if (end <= at || end + 1 >= length) continue;
    end = settled_t_end(z, end, h, steepest * t_settle_slope, t_settle_share * t[l].height);
    const double ms = static_cast<double>(base + end);
    std::optional<double>& latest =
        t[l].height >= t_lead_share * largest ? latest_large : latest_small;
    latest = std::max(latest.value_or(ms), ms);
  }
  if (!latest_large) return latest_small;
  if (latest_small && *latest_small > *latest_large + t_dispersion_margin) return latest_small;
  return latest_large;
}

struct Delineation {
  std::optional<double> onset, j_point, t_end;  // indices of `leads`
  double r_peak = 0.0;
  std::vector<std::string> missing;
};

// delineate: one beat of `leads` around v's peak at `peak`; the T wave is looked for up to
// `limit`, and `next_knot` is the next beat's PR segment when `leads` holds it.
Delineation delineate(const Leads& leads, const std::vector<float>& v, std::size_t peak,
                      std::size_t limit, std::optional<std::size_t> next_knot) {
  Delineation result;
  const float vmax = v[peak];
  const Quiet quiet = find_pr_segment(v, peak);
  const std::size_t margin = 2 * leads.step;
  result.onset = find_qrs_onset(v, peak, vmax, quiet, margin);
  result.j_point = find_j_point(v, peak, vmax, quiet, margin);
  if (result.j_point) {
    std::vector<float> s;
    if (auto by_leads = find_j_point_by_leads(leads, peak, quiet, margin, s)) {
      result.j_point = by_leads;
    }
  }

  BaselineLine line;
  if (quiet.found) {
    line.first = quiet.at;
  } else if (result.onset) {
    line.first = static_cast<std::size_t>(std::max(0.0, *result.onset - iso_window));
  } else {
    line.first = peak > velocity_peak_search ? peak - velocity_peak_search : 0;
  }
  line.fit(leads);
  const std::size_t r_from = result.onset
                                 ? static_cast<std::size_t>(std::ceil(*result.onset))
                                 : (peak > velocity_peak_search ? peak - velocity_peak_search : 0);
  const std::size_t r_to = result.j_point ? static_cast<std::size_t>(*result.j_point)
                                          : std::min(leads.length - 1, peak + velocity_peak_search);
  result.r_peak = find_r_peak(leads, line, r_from, r_to);

  if (!result.onset) result.missing.push_back("no QRS onset: no quiet stretch before the complex");
  if (!result.j_point) result.missing.push_back("no J point: no quiet stretch after the complex");
  if (!result.onset || !result.j_point) {
    result.missing.push_back("no T end: the QRS complex is not delineated");
    return result;
  }
  limit = std::min({limit, static_cast<std::size_t>(*result.onset) + qt_limit, leads.length - 1});
  if (next_knot && static_cast<double>(*next_knot) > *result.j_point && *next_knot > line.first) {
    line.second = *next_knot;
    line.two = true;
    line.fit(leads);
  }
  // The quiet amplitude: the combined amplitude over the PR segment, where every lead sits on
  // its own isoelectric level; only noise is left there.
  std::vector<float> pr;
  combined_amplitude(leads, line, line.first > iso_window / 2 ? line.first - iso_window / 2 : 0,
                     std::min(leads.length - 1, line.first + iso_window / 2), pr);
  double quiet_amplitude = 0.0;
  for (float m : pr) quiet_amplitude += m;
  quiet_amplitude /= static_cast<double>(pr.size());

  std::vector<float> amplitude;
  TEnd t_end = find_t_end(leads, line, *result.j_point, limit, quiet_amplitude, amplitude);
  if (t_end.at && !line.two) {
    // No next beat: the line runs on to the TP level just after this T wave, if the window
    // holds it, and the T end is found again against that line.
    const double post = *t_end.at + (post_t_from + post_t_to) / 2.0;
    if (post + iso_window / 2.0 < static_cast<double>(leads.length - 1)) {
      line.second = static_cast<std::size_t>(post);
      line.two = line.second > line.first;
      line.fit(leads);
      if (line.two) {
        const std::size_t refit_end = std::min(limit, static_cast<std::size_t>(post) + iso_window);
        TEnd refit =
            find_t_end(leads, line, *result.j_point, refit_end, quiet_amplitude, amplitude);
        if (refit.at) t_end = refit;
      }
    }
  }
  if (t_end.at) {
    // The combined T wave stands out and comes down: its end is found lead by lead, and the
    // tangent's end is kept only where no lead's area peaks inside the window.
    std::vector<float> z;
    if (auto by_leads = find_t_end_by_leads(leads, line, *result.j_point, limit, *t_end.at, z)) {
      t_end.at = by_leads;
    }
    result.t_end = t_end.at;
  } else {
    result.missing.push_back("no T end: " + t_end.why);
  }
  return result;
}

std::string beat_name(std::size_t number, double r_peak_ms) {
  return "beat " + std::to_string(number) + " (R peak at " + format_ms(r_peak_ms) + " ms)";
}

}  // namespace

Detection detect_marks(const LeadSignals& signals, Workspace& workspace) {
  Detection detection;
  std::size_t input_length = signals.leads.empty() ? 0 : signals.leads.front().size();
  for (const auto& lead : signals.leads) input_length = std::min(input_length, lead.size());
  if (input_length < 2 || !(signals.rate_hz > 0.0)) {
    detection.notes.push_back("no beat found: the record holds no samples");
    return detection;
  }
  const auto working_length =
      static_cast<std::size_t>(
          std::floor(static_cast<double>(input_length - 1) * working_rate_hz / signals.rate_hz)) +
      1;

  // check_leads
  LeadSignals trimmed = signals;
  for (auto& lead : trimmed.leads) lead = lead.first(input_length);
  check_leads(trimmed, working_length, workspace, detection);
  if (workspace.used_leads.empty()) {
    detection.notes.push_back("no beat found: no lead is usable");
    return detection;
  }

  // resample_to_working_rate and remove_baseline's smoothing; combined_slope
  std::vector<Stimulus> stimuli;
  const Leads leads = smooth_leads(trimmed, working_length, workspace, stimuli);
  combined_slope(leads, workspace);

  // find_qrs_complexes
  find_qrs_complexes(workspace);
  if (workspace.peaks.empty()) {
    detection.notes.push_back("no beat found: no QRS complex stands out of the signal");
    return detection;
  }

  // The v peak and PR segment of every beat first: the T wave's baseline runs to the next one.
  const std::size_t beats = workspace.peaks.size();
  std::vector<std::size_t> peaks(beats);
  for (std::size_t b = 0; b < beats; ++b) {
    const std::size_t e_peak = workspace.peaks[b];
    const std::size_t from = e_peak > velocity_peak_search ? e_peak - velocity_peak_search : 0;
    const std::size_t to = std::min(working_length, e_peak + velocity_peak_search + 1);
    peaks[b] = static_cast<std::size_t>(
        std::max_element(workspace.velocity.begin() + static_cast<std::ptrdiff_t>(from),
                         workspace.velocity.begin() + static_cast<std::ptrdiff_t>(to)) -
        workspace.velocity.begin());
  }

  for (std::size_t b = 0; b < beats; ++b) {
    const std::size_t peak = peaks[b];
    BeatMarks marks;
    marks.peak_slope = workspace.velocity[peak];

    // A beat across a clipped stretch is not delineated.
    const std::size_t guard_from = peak > clip_guard_before ? peak - clip_guard_before : 0;
    const std::size_t guard_to = std::min(working_length, peak + clip_guard_after);
    const bool clipped =
        std::any_of(workspace.clipped.begin() + static_cast<std::ptrdiff_t>(guard_from),
                    workspace.clipped.begin() + static_cast<std::ptrdiff_t>(guard_to),
                    [](char c) { return c != 0; });

    // The T wave's search window: up to the next beat, or the QT limit.
    std::size_t limit = peak + qt_limit;
    if (b + 1 < beats) {
      const double rr = static_cast<double>(peaks[b + 1] - peak);
      limit = static_cast<std::size_t>(
          std::max(0.0, std::min(static_cast<double>(peak) + rr_fraction * rr,
                                 static_cast<double>(peaks[b + 1]) - before_next_beat)));
    }
    limit = std::min(limit, working_length - 1);

    Delineation found;
    if (clipped) {
      found.r_peak = static_cast<double>(peak);
      found.missing.push_back("no marks: a lead is clipped during the beat");
    } else {
      std::optional<std::size_t> next_knot;
      if (b + 1 < beats) {
        const Quiet next = find_pr_segment(workspace.velocity, peaks[b + 1]);
        if (next.found) next_knot = next.at;
      }
      found = delineate(leads, workspace.velocity, peak, limit, next_knot);
      // A paced complex begins where its stimulus ends: an onset that only the stimulus and
      // the step it leaves behind reach is moved to its end. A complex already under way
      // before the stimulus touches the slopes (a fusion beat) keeps its onset.
      auto after = std::lower_bound(stimuli.begin(), stimuli.end(), peak,
                                    [](const Stimulus& s, std::size_t at) { return s.end < at; });
      if (found.onset && after != stimuli.begin()) {
        const Stimulus& stimulus = *--after;
        if (*found.onset < static_cast<double>(stimulus.end) &&
            *found.onset >= static_cast<double>(stimulus.reach)) {
          found.onset = static_cast<double>(stimulus.end);
        }
      }
    }
    marks.r_peak_ms = found.r_peak;
    if (found.onset) marks.qrs_onset_ms = *found.onset;
    if (found.j_point) marks.j_point_ms = *found.j_point;
    if (found.t_end) marks.t_end_ms = *found.t_end;
    for (const std::string& why : found.missing) {
      detection.notes.push_back(beat_name(b + 1, marks.r_peak_ms) + ": " + why);
    }
    detection.beats.push_back(marks);
  }

  // Times at the working rate are already ms from the first sample.
  return detection;
}

}  // namespace emap::marks

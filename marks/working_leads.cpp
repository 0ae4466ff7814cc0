// moving_average, resample_to_working_rate, make_working_leads
#include "marks/working_leads.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "marks/pacing.hpp"

namespace emap::marks {

namespace {

// Above the working rate a record may carry what 1 kHz cannot hold (wideband noise, a
// pacemaker's or a stimulator's artefacts, mains harmonics): taken at 1 kHz as it is, all of it
// above 500 Hz would fold into the leads' band. Each lead is first low-passed by a linear-phase
// FIR, a Kaiser-windowed sinc designed for 80 dB (it reaches 78 dB or more): flat to 200 Hz
// within 0.002 dB (the smoothing keeps less than that), half at 350 Hz, stopped from 500 Hz.
// Symmetric about its middle tap, it delays nothing: a wave keeps its time.
constexpr double pass_edge_hz = 200.0, stop_edge_hz = 500.0;
constexpr double stop_attenuation_db = 80.0;

// I0, the modified Bessel function of the first kind, by its power series.
double bessel_i0(double x) {
  double sum = 1.0, term = 1.0;
  for (int k = 1; k < 50 && term > 1e-12 * sum; ++k) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
  }
  return sum;
}

}  // namespace

std::size_t anti_alias_half_length(double rate_hz) {
  if (rate_hz <= working_rate_hz) return 0;
  const double transition = 2.0 * std::numbers::pi * (stop_edge_hz - pass_edge_hz) / rate_hz;
  return static_cast<std::size_t>(
      std::ceil((stop_attenuation_db - 8.0) / (2.285 * transition) / 2.0));
}

namespace {

// The filter's taps for a record at `rate_hz` above 1 kHz, from the middle one out (tap j
// weighs the samples j before and j after), summing to 1 over both sides.
void design_anti_alias(double rate_hz, std::vector<float>& taps) {
  const double cutoff = 0.5 * (pass_edge_hz + stop_edge_hz) / rate_hz;  // cycles per sample
  const double beta = 0.1102 * (stop_attenuation_db - 8.7);
  const std::size_t half = anti_alias_half_length(rate_hz);
  const auto tap = [&](std::size_t j) {
    const double t = static_cast<double>(j);
    const double sinc =
        j == 0 ? 2.0 * cutoff
               : std::sin(2.0 * std::numbers::pi * cutoff * t) / (std::numbers::pi * t);
    const double r = t / static_cast<double>(half);
    return sinc * bessel_i0(beta * std::sqrt(1.0 - r * r)) / bessel_i0(beta);
  };
  double sum = tap(0);
  for (std::size_t j = 1; j <= half; ++j) sum += 2.0 * tap(j);
  taps.resize(half + 1);
  for (std::size_t j = 0; j <= half; ++j) taps[j] = static_cast<float>(tap(j) / sum);
}

// resample_to_working_rate: lead `l` in microvolts at 1 kHz into `out`, by cubic (Catmull-Rom)
// interpolation between the record's samples, low-passed first when the record is faster than
// 1 kHz (`taps`, design_anti_alias); a record at 1 kHz is only scaled.
void resample_to_working_rate(const LeadSignals& signals, std::span<const float> lead,
                              const std::vector<float>& taps, std::span<float> out) {
  const auto scale = static_cast<float>(signals.microvolts_per_unit);
  if (signals.rate_hz == working_rate_hz) {
    for (std::size_t k = 0; k < out.size(); ++k) out[k] = lead[k] * scale;
    return;
  }
  const double step = signals.rate_hz / working_rate_hz;
  const std::ptrdiff_t last = static_cast<std::ptrdiff_t>(lead.size()) - 1;
  auto raw = [&](std::ptrdiff_t i) { return lead[std::clamp<std::ptrdiff_t>(i, 0, last)]; };
  // The low-passed lead at sample i, the lead's first and last samples held beyond its ends;
  // only the samples the interpolation reads are filtered, the last few kept.
  const auto half = static_cast<std::ptrdiff_t>(taps.size()) - 1;
  std::array<std::ptrdiff_t, 8> kept_at;
  kept_at.fill(-(half + 10));
  std::array<float, 8> kept{};
  auto filtered = [&](std::ptrdiff_t i) {
    i = std::clamp<std::ptrdiff_t>(i, 0, last);
    const auto slot = static_cast<std::size_t>(i & 7);
    if (kept_at[slot] == i) return kept[slot];
    float sum = taps[0] * lead[static_cast<std::size_t>(i)];
    if (i >= half && i + half <= last) {
      const float* x = lead.data() + i;
      for (std::ptrdiff_t j = 1; j <= half; ++j)
        sum += taps[static_cast<std::size_t>(j)] * (x[-j] + x[j]);
    } else {
      for (std::ptrdiff_t j = 1; j <= half; ++j)
        sum += taps[static_cast<std::size_t>(j)] * (raw(i - j) + raw(i + j));
    }
    kept_at[slot] = i;
    kept[slot] = sum;
    return sum;
  };
  const bool low_pass = !taps.empty();
  for (std::size_t k = 0; k < out.size(); ++k) {
    const double t = static_cast<double>(k) * step;
    const auto i = static_cast<std::ptrdiff_t>(t);
    const auto f = static_cast<float>(t - static_cast<double>(i));
    if (low_pass && f == 0.0f) {
      out[k] = filtered(i) * scale;
      continue;
    }
    const float p0 = low_pass ? filtered(i - 1) : raw(i - 1);
    const float p1 = low_pass ? filtered(i) : raw(i);
    const float p2 = low_pass ? filtered(i + 1) : raw(i + 1);
    const float p3 = low_pass ? filtered(i + 2) : raw(i + 2);
    const float value =
        p1 + 0.5f * f *
                 (p2 - p0 +
                  f * (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3 + f * (3.0f * (p1 - p2) + p3 - p0)));
    out[k] = value * scale;
  }
}

}  // namespace

WorkingLeads make_working_leads(const LeadSignals& signals, std::size_t working_length,
                                Workspace& workspace) {
  const std::size_t count = workspace.used_leads.size();
  workspace.smoothed.resize(count * working_length);
  workspace.scratch.resize(working_length);
  const int scale = time_scale(signals);
  WorkingLeads leads{workspace.smoothed, count, working_length,
                     static_cast<std::size_t>(slope_half_step * scale)};
  if (signals.rate_hz > working_rate_hz) {
    design_anti_alias(signals.rate_hz, workspace.anti_alias);
  } else {
    workspace.anti_alias.clear();
  }
  find_pacing_spikes(signals, workspace);
  pacing_stimuli(signals, leads.step, workspace);
  for (std::size_t u = 0; u < count; ++u) {
    const std::span<const float> lead = bridge_pacing_spikes(signals.leads[workspace.used_leads[u]],
                                                             workspace.spikes, workspace.mended);
    resample_to_working_rate(signals, lead, workspace.anti_alias, workspace.scratch);
    moving_average(workspace.scratch, leads.lead(u), smoothing_half_width * scale);
  }
  return leads;
}

// The running sum is kept in double, so long records lose nothing to rounding.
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

}  // namespace emap::marks

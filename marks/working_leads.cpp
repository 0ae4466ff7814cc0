// moving_average, resample_to_working_rate, make_working_leads
#include "marks/working_leads.hpp"

#include <algorithm>

#include "marks/pacing.hpp"

namespace emap::marks {

namespace {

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

}  // namespace

WorkingLeads make_working_leads(const LeadSignals& signals, std::size_t working_length,
                                Workspace& workspace) {
  const std::size_t count = workspace.used_leads.size();
  workspace.smoothed.resize(count * working_length);
  workspace.scratch.resize(working_length);
  const int scale = time_scale(signals);
  WorkingLeads leads{workspace.smoothed, count, working_length,
                     static_cast<std::size_t>(slope_half_step * scale)};
  find_pacing_spikes(signals, workspace);
  pacing_stimuli(signals, leads.step, workspace);
  for (std::size_t u = 0; u < count; ++u) {
    const std::span<const float> lead = bridge_pacing_spikes(signals.leads[workspace.used_leads[u]],
                                                             workspace.spikes, workspace.mended);
    resample_to_working_rate(signals, lead, workspace.scratch);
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

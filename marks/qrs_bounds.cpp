// quiet_edge, find_qrs_onset, find_qrs_onset_by_leads, find_j_point, find_j_point_by_leads,
// find_r_peak
//
// The complex is loud in v and its surroundings are quiet: each bound is where a walk from v's
// peak first finds v below a threshold for a while. The threshold is a share of the complex's
// own peak (so small and large complexes are bounded alike) and never below the PR segment's
// noise (so noise is not taken for the complex).
#include "marks/qrs_bounds.hpp"

#include <algorithm>
#include <cmath>

#include "marks/qrs_complexes.hpp"

namespace emap::marks {

namespace {

constexpr int qrs_search = 200;  // onset and J point within 200 ms of v's peak
// v below the threshold this long is quiet: briefly before the complex, where the P wave may
// follow closely, longer after it, where slurred terminal forces dip and rise again.
constexpr int onset_quiet_run = 4, j_point_quiet_run = 12;
constexpr double onset_fraction = 0.04;  // of v's peak
constexpr double j_point_fraction = 0.10;
constexpr double noise_factor = 2.5;  // thresholds at least this times the quiet level
// A trough of v before the complex ends the onset's walk (see quiet_edge): v at most
// trough_depth thresholds, below its own value for trough_run ms beyond, and a small wave
// beyond it, rising by trough_rise thresholds but staying under trough_cap thresholds within
// trough_reach ms.
constexpr int trough_run = 6, trough_reach = 30;
constexpr double trough_depth = 2.0, trough_rise = 0.5, trough_cap = 3.0;
// The J point lead by lead, on the leads whose largest slope near v's peak is at least this
// share of the steepest lead's; the onset lead by lead on the same leads.
constexpr double j_lead_share = 0.2;
// The onset lead by lead: a lead's complex begins where its slope rises above this share of the
// steepest lead's slope and this many times its own mean slope over the PR segment. A start
// that the leads find up to one slope step before v's onset is the spread of the smoothing and
// the slope's step at the leads' lower thresholds; one more than hidden_start_reach ms before it
// is no initial part of this complex (a septal Q wave is shorter: one of 40 ms is already
// pathological) but an earlier wave.
constexpr double lead_onset_fraction = 0.02, lead_onset_noise_factor = 8.0;
constexpr std::size_t hidden_start_reach = 40;
// A lead's noise after its complex is judged over the ST segment's first st_window ms after the
// lead's quiet run (the ST level is read up to 60 ms after the J point), against the lead's
// slope averaged over iso_window ms about each instant.
constexpr std::size_t st_window = 60;

// Walks from v's peak in `direction` until v has stayed below `threshold` for `run_length` ms;
// the mark is where v crossed the threshold, interpolated between samples. Empty when the walk
// leaves the record or the search span first, and when v's peak itself is below the threshold:
// a complex that does not rise above the noise before it has no edge to find (and no loud
// sample to interpolate from). With `stop_at_trough`, the walk also ends at a trough of v
// (trough_depth thresholds or less, v higher for trough_run ms beyond it) with a small wave
// beyond it: a P wave running into the complex, whose slopes never fall to the threshold
// between them; the trough is the onset then. A wave beyond that is steep (over trough_cap
// thresholds) is part of the complex (a Q wave), and the walk goes on. v's peak itself is no
// trough: when v rises beyond it, the peak was taken at the edge of its search span.
// With `q_wave_from_quiet`, a trough whose small wave rises out of a quiet stretch (v below the
// threshold for onset_quiet_run ms within trough_reach ms beyond the trough) is no such meeting
// but a Q wave: v of one lead alone falls to nothing at each of the lead's own extremes, the Q
// wave's nadir too, while a P wave that runs into the complex leaves no quiet stretch before it.
std::optional<double> quiet_edge(std::span<const float> v, std::size_t peak, int direction,
                                 double threshold, int run_length, std::size_t margin,
                                 bool stop_at_trough = false, bool q_wave_from_quiet = false) {
  const auto n = static_cast<std::ptrdiff_t>(v.size());
  const auto edge = static_cast<std::ptrdiff_t>(margin);
  const auto inside = [&](std::ptrdiff_t k) { return k >= edge && k < n - edge; };
  const auto trough = [&](std::ptrdiff_t k) {
    if (v[k] > trough_depth * threshold || !inside(k + direction * trough_run)) return false;
    for (std::ptrdiff_t r = 1; r <= trough_run; ++r) {
      if (!(v[k + direction * r] > v[k])) return false;
    }
    double beyond = 0.0;
    int quiet_beyond = 0;
    for (std::ptrdiff_t r = 1; r <= trough_reach && inside(k + direction * r); ++r) {
      const float here = v[k + direction * r];
      beyond = std::max(beyond, static_cast<double>(here));
      quiet_beyond = here < threshold ? quiet_beyond + 1 : 0;
      if (q_wave_from_quiet && quiet_beyond == onset_quiet_run) return false;
    }
    return beyond >= v[k] + trough_rise * threshold && beyond < trough_cap * threshold;
  };
  if (!inside(static_cast<std::ptrdiff_t>(peak)) || !(v[peak] >= threshold)) return std::nullopt;
  std::ptrdiff_t run = 0;
  for (std::ptrdiff_t step = 0; step <= qrs_search; ++step) {
    const std::ptrdiff_t k = static_cast<std::ptrdiff_t>(peak) + direction * step;
    if (!inside(k)) return std::nullopt;
    if (stop_at_trough && step > 0 && trough(k)) return static_cast<double>(k);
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

// Each lead's steepest slope over [near_from, near_to] into the workspace's steepest, and where
// into its steepest_at; returns the steepest lead's slope. `slope` gives |d_l(k)|.
template <typename Slope>
float steepest_by_lead(std::size_t count, std::size_t near_from, std::size_t near_to,
                       const Slope& slope, Workspace& workspace) {
  std::vector<float>& steepest = workspace.steepest;
  std::vector<std::size_t>& own = workspace.steepest_at;
  steepest.assign(count, 0.0f);
  own.assign(count, near_from);
  for (std::size_t l = 0; l < count; ++l) {
    for (std::size_t k = near_from; k <= near_to; ++k) {
      const float d = slope(l, k);
      if (d > steepest[l]) {
        steepest[l] = d;
        own[l] = k;
      }
    }
  }
  return count == 0 ? 0.0f : *std::max_element(steepest.begin(), steepest.end());
}

// Lead l's mean |d_l| over the PR segment's iso_window (0 when no PR segment was found).
template <typename Slope>
double pr_slope_noise(std::size_t l, const Quiet& quiet, std::size_t h, const Slope& slope) {
  if (!quiet.found) return 0.0;
  double noise = 0.0;
  const std::size_t q0 = std::max(h, quiet.at - iso_window / 2);
  for (std::size_t k = q0; k < q0 + iso_window; ++k) noise += slope(l, k);
  return noise / iso_window;
}

// Lead l's noise after its complex has ended at `end`: the mean departure of d_l from its own
// mean over the iso_window about each instant, over the st_window ms that follow the lead's
// quiet run. Mains interference (a 20 ms period at 50 Hz) averages out over that mean while the
// ST segment and T wave barely change across it: what is left is the lead's noise. Taken after
// the quiet run, which was chosen for being quiet. 0 when the record ends first.
double noise_after_end(const WorkingLeads& leads, std::size_t l, std::size_t end) {
  constexpr std::size_t half = iso_window / 2;
  const std::size_t h = leads.step;
  const std::size_t first = end + j_point_quiet_run, last = first + st_window - 1;
  if (last + half + h >= leads.length) return 0.0;
  const double over = 1.0 / (2.0 * static_cast<double>(h));
  auto slope = [&](std::size_t k) { return (leads.y(l, k + h) - leads.y(l, k - h)) * over; };
  // The slope's mean over [k - half, k + half], kept as a running sum.
  double sum = 0.0;
  for (std::size_t j = first - half; j <= first + half; ++j) sum += slope(j);
  double noise = 0.0;
  for (std::size_t k = first; k <= last; ++k) {
    if (k > first) sum += slope(k + half) - slope(k - half - 1);
    noise += std::abs(slope(k) - sum / static_cast<double>(2 * half + 1));
  }
  return noise / static_cast<double>(st_window);
}

}  // namespace

std::optional<double> find_qrs_onset(const std::vector<float>& v, std::size_t peak,
                                     const Quiet& quiet, std::size_t margin, bool one_lead) {
  const double threshold = std::max(onset_fraction * v[peak], noise_factor * quiet.level);
  return quiet_edge(v, peak, -1, threshold, onset_quiet_run, margin, true, one_lead);
}

// In v, the noise of every lead adds up, and a complex that begins slowly in a few quiet leads
// (a small initial wave, while the limb leads carry muscle noise) lies under it; each lead
// measured against its own noise shows it. On each lead, s(k) = |d_l(k)| is walked back from the
// lead's own steepest point near v's peak as v is by find_qrs_onset, on the leads whose steepest
// slope is at least j_lead_share of the steepest lead's, at a threshold of lead_onset_fraction of
// the steepest lead's slope (half of v's share) and never below lead_onset_noise_factor times the
// lead's own mean s over the PR segment. One lead's early start may be its own noise or drift, so
// the leads' start is the second earliest: two leads must see the complex begin. A walk that
// reaches hidden_start_reach before v's onset finds no start in that lead.
double find_qrs_onset_by_leads(const WorkingLeads& leads, std::size_t peak, const Quiet& quiet,
                               std::size_t margin, double onset, Workspace& workspace) {
  const std::size_t n = leads.length, h = leads.step;
  if (!quiet.found || leads.count < 2 || !(onset >= hidden_start_reach)) return onset;
  const std::size_t from =
      std::max(margin, static_cast<std::size_t>(std::ceil(onset)) - hidden_start_reach);
  if (from < h + 1 || peak < velocity_peak_search || peak + velocity_peak_search + h >= n) {
    return onset;
  }
  const double over = 1.0 / (2.0 * static_cast<double>(h));
  auto slope = [&](std::size_t l, std::size_t k) {
    return static_cast<float>(std::abs(leads.y(l, k + h) - leads.y(l, k - h)) * over);
  };
  const float largest = steepest_by_lead(leads.count, peak - velocity_peak_search,
                                         peak + velocity_peak_search, slope, workspace);
  std::vector<float>& s = workspace.lead_slope;
  std::optional<double> earliest, second;
  for (std::size_t l = 0; l < leads.count; ++l) {
    const float steepest = workspace.steepest[l];
    const std::size_t own = workspace.steepest_at[l];
    if (steepest < j_lead_share * largest || steepest <= 0.0f || own <= from) continue;
    // The walk goes back from the lead's steepest point: s holds s(from ... own).
    s.resize(own - from + 1);
    for (std::size_t k = from; k <= own; ++k) s[k - from] = slope(l, k);
    const double threshold = std::max(lead_onset_fraction * largest,
                                      lead_onset_noise_factor * pr_slope_noise(l, quiet, h, slope));
    if (auto begin = quiet_edge(s, own - from, -1, threshold, onset_quiet_run, 0)) {
      const double at = *begin + static_cast<double>(from);
      if (!earliest || at < *earliest) {
        second = earliest;
        earliest = at;
      } else if (!second || at < *second) {
        second = at;
      }
    }
  }
  return second && *second < onset - static_cast<double>(h) ? *second : onset;
}

std::optional<double> find_j_point(const std::vector<float>& v, std::size_t peak,
                                   const Quiet& quiet, std::size_t margin) {
  const double threshold = std::max(j_point_fraction * v[peak], noise_factor * quiet.level);
  return quiet_edge(v, peak, +1, threshold, j_point_quiet_run, margin);
}

// On each lead, s(k) = |d_l(k)| is walked from the lead's own steepest point near v's peak as v
// is by find_j_point, at a threshold of j_point_fraction of that slope and never below
// noise_factor times the lead's mean s over the PR segment, nor (with two leads or more) its
// noise after the end so found (noise_after_end); the latest over the leads whose
// steepest slope is at least j_lead_share of the steepest lead's is the J point. A lead whose
// steepest slope is under its own noise threshold gives no end: its part of the complex does not
// stand out of its noise. An end before v's peak (a lead steepest early in the complex and
// quiet at once) ends no complex.
std::optional<double> find_j_point_by_leads(const WorkingLeads& leads, std::size_t peak,
                                            const Quiet& quiet, std::size_t margin,
                                            Workspace& workspace) {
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
  const float largest = steepest_by_lead(leads.count, near_from, near_to, slope, workspace);
  const std::vector<float>& steepest = workspace.steepest;
  const std::vector<std::size_t>& own = workspace.steepest_at;  // each lead's steepest point
  std::vector<float>& s = workspace.lead_slope;
  std::optional<double> latest;
  for (std::size_t l = 0; l < leads.count; ++l) {
    if (steepest[l] < j_lead_share * largest || steepest[l] <= 0.0f) continue;
    // The walk goes forward from the lead's steepest point: s holds s(own ... to - 1).
    s.resize(to - own[l]);
    for (std::size_t k = own[l]; k < to; ++k) s[k - own[l]] = slope(l, k);
    const double threshold =
        std::max(j_point_fraction * steepest[l], noise_factor * pr_slope_noise(l, quiet, h, slope));
    std::optional<double> end = quiet_edge(s, 0, +1, threshold, j_point_quiet_run, 0);
    if (!end) continue;
    // A lead whose slope hovers at its threshold after the complex (mains or tremor on its
    // electrode) finds its quiet run by chance, late, and the latest lead sets the J point: the
    // lead's noise after its end sets its threshold too, as its PR segment's does, and the lead
    // is walked again. Not with one lead: an end found early inside a wide complex takes the
    // rest of the complex for noise, and no other lead's end stands for the beat's.
    const double noise =
        leads.count < 2
            ? 0.0
            : noise_after_end(leads, l, own[l] + static_cast<std::size_t>(std::ceil(*end)));
    if (noise_factor * noise > threshold) {
      end = quiet_edge(s, 0, +1, noise_factor * noise, j_point_quiet_run, 0);
      if (!end) continue;
    }
    const double at = *end + static_cast<double>(own[l]);
    if (at > static_cast<double>(peak)) latest = std::max(latest.value_or(at), at);
  }
  return latest;
}

// The largest distance of the lead vector from its isoelectric level.
double find_r_peak(const WorkingLeads& leads, const BaselineLine& line, std::size_t from,
                   std::size_t to) {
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

}  // namespace emap::marks

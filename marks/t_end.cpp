// quiet_amplitude, find_t_end, settled_t_end, find_t_end_by_leads
//
// Two methods, each where it is strong. The tangent method on the combined amplitude tells
// whether there is a T wave at all (it must stand out of the noise and come down inside its
// window) and where the T wave as a whole has come down. The windowed area, lead by lead, then
// places the end: it needs no isoelectric level of its own and is not pulled by the noise at
// the tangent's foot.
#include "marks/t_end.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

namespace emap::marks {

namespace {

constexpr int t_search_after_j = 60;
// A T wave found in a window cut short by the next wave (see own_window) must end at least this
// long before the lead's resting level there: the 80 ms after a T end in which the lead may
// still be settling to its TP level, and the level's own iso_window. A shorter stretch cannot
// tell this T wave's end from the lead's slow return to its level or the next wave's start.
constexpr std::size_t t_rest_before_next_wave = 100;
constexpr int t_limb_search = 250;            // steepest descent within 250 ms of the T peak
constexpr double minimum_t_amplitude = 15.0;  // microvolts above the quiet level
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

// The part of the T wave's window that belongs to this beat: a rise at the window's end that
// holds its largest amplitude is the next wave coming in (the next beat's P wave, at a slow
// rate, or a lead's shift to its TP level), not this T wave; the window ends where that rise
// begins, as often as the largest amplitude is still in the rise. Returns the samples kept.
std::size_t own_window(std::span<const float> amplitude) {
  std::size_t n = amplitude.size();
  while (n > 1) {
    const auto end = amplitude.begin() + static_cast<std::ptrdiff_t>(n);
    const auto peak =
        static_cast<std::size_t>(std::max_element(amplitude.begin(), end) - amplitude.begin());
    std::size_t rise = n - 1;
    while (rise > 0 && amplitude[rise - 1] <= amplitude[rise]) --rise;
    if (peak < rise || rise == 0) break;
    n = rise + 1;
  }
  return n;
}

// The combined T wave's peak is its largest amplitude over `amplitude`, the window from 60 ms
// after the J point; the last limb's steepest descent within 250 ms after the peak gives a
// tangent, whose meeting with the quiet level is the T end, in samples from the window's start.
TEnd tangent_t_end(std::span<const float> amplitude, std::size_t h, double quiet) {
  TEnd result;
  const std::size_t n = amplitude.size();
  const std::size_t peak = static_cast<std::size_t>(
      std::max_element(amplitude.begin(), amplitude.end()) - amplitude.begin());
  const double height = amplitude[peak];
  if (height < quiet * t_over_noise || height - quiet < minimum_t_amplitude) {
    result.why = "no T end: no T wave stands out of the noise";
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
    result.why = "no T end: the T wave does not come down within its search window";
    return result;
  }
  const double end = static_cast<double>(at) + (quiet - amplitude[at]) / steepest;
  // The T wave must have come down within the window: a limb still falling at its end, or a
  // tangent meeting the quiet level past the window, is a T wave cut off.
  if (end >= static_cast<double>(n - 1) || at + h >= n - 1 - h) {
    result.why = "no T end: the T wave runs past the end of the search window";
    return result;
  }
  result.at = end;
  return result;
}

}  // namespace

double quiet_amplitude(const WorkingLeads& leads, const BaselineLine& line, Workspace& workspace) {
  std::vector<float>& pr = workspace.amplitude;
  combined_amplitude(leads, line, line.first > iso_window / 2 ? line.first - iso_window / 2 : 0,
                     std::min(leads.length - 1, line.first + iso_window / 2), pr);
  double sum = 0.0;
  for (float m : pr) sum += m;
  return sum / static_cast<double>(pr.size());
}

TEnd find_t_end(const WorkingLeads& leads, BaselineLine& line, double j_point, std::size_t limit,
                double quiet, Workspace& workspace) {
  const auto from = static_cast<std::size_t>(j_point) + t_search_after_j;
  const std::size_t h = leads.step;
  workspace.t_window_cut = 0;
  if (from + 2 * h + 2 >= limit) {
    return {std::nullopt,
            "no T end: the next beat or the end of the record leaves no room for the T wave"};
  }
  std::vector<float>& amplitude = workspace.amplitude;
  combined_amplitude(leads, line, from, limit, amplitude);
  const std::size_t kept = own_window(amplitude);
  if (kept == amplitude.size()) {
    TEnd result = tangent_t_end(amplitude, h, quiet);
    if (result.at) *result.at += static_cast<double>(from);
    return result;
  }
  // A window that runs into the next wave ends where it comes in, and the leads' levels just
  // before it, their TP segment, are the line's second knot: a lead whose TP level differs
  // from its PR level would otherwise stand off the line all through the TP segment. A T end
  // not found so leaves the line as it was.
  const std::size_t knot = from + kept - 1 - std::min(kept - 1, std::size_t{iso_window / 2});
  if (kept < 2 * h + 2 || knot <= line.first + iso_window) {
    return {std::nullopt, "no T end: the next wave leaves no room for the T wave"};
  }
  const std::size_t second = line.second;
  const bool two = line.two;
  line.second = knot;
  line.two = true;
  line.fit(leads);
  combined_amplitude(leads, line, from, from + kept - 1, amplitude);
  TEnd result = tangent_t_end(amplitude, h, quiet);
  if (result.at &&
      static_cast<double>(from) + *result.at + static_cast<double>(t_rest_before_next_wave) >
          static_cast<double>(knot)) {
    result = {std::nullopt, "no T end: the T wave does not settle before the next wave"};
  }
  if (!result.at) {
    line.second = second;
    line.two = two;
    line.fit(leads);
    return result;
  }
  *result.at += static_cast<double>(from);
  workspace.t_window_cut = from + kept - 1;
  return result;
}

// On lead l, with z(k) its distance from the isoelectric line signed so that the T wave is
// positive, the windowed area (Zhang et al.) A(t) = sum of z(j) - z(t) over the 128 ms before t
// is largest where the last limb has come down and flattened out; it is sought from the limb's
// steepest point to the end of the search window. A(t) needs no isoelectric level of its own,
// only the line's slope, so an offset of the line moves nothing.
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
// and not the scatter.
//
// At the combined tangent's end the T wave as a whole has come down, so a lead's T peak and
// the steepest point of its last limb lie before it. A lead's larger deflection after it is
// baseline wander, a U wave or the next P wave, not its T wave.
std::optional<double> find_t_end_by_leads(const WorkingLeads& leads, const BaselineLine& line,
                                          double j_point, std::size_t limit, double combined_end,
                                          Workspace& workspace) {
  const auto from = static_cast<std::size_t>(j_point) + t_search_after_j;
  const std::size_t h = leads.step;
  // The window ends where the next wave comes in, as find_t_end found it for this beat.
  if (workspace.t_window_cut > from && workspace.t_window_cut < limit) {
    limit = workspace.t_window_cut;
  }
  // The window must hold the area's 128 ms before the earliest steepest point.
  const std::size_t base = from > t_area_window ? from - t_area_window : 0;
  if (from + 2 * h + 2 >= limit || from < base + h) return std::nullopt;
  const std::size_t length = limit - base + 1;
  const std::size_t peak_to =
      std::clamp(static_cast<std::size_t>(std::max(0.0, combined_end)), from, limit);

  std::vector<LeadTWave>& t = workspace.t_waves;
  t.assign(leads.count, LeadTWave{});
  double largest = 0.0;
  for (std::size_t l = 0; l < leads.count; ++l) {
    const float* y = leads.samples(l);
    const double drift = line.slope(l);
    double level = line.at(l, static_cast<double>(from));
    for (std::size_t k = from; k <= peak_to; ++k, level += drift) {
      const double d = y[k] - level;
      if (std::abs(d) > t[l].height) t[l] = {std::abs(d), d >= 0.0 ? 1.0 : -1.0, k};
    }
    largest = std::max(largest, t[l].height);
  }
  std::optional<double> latest_large, latest_small;
  std::vector<float>& z = workspace.lead_t;
  z.resize(length);
  for (std::size_t l = 0; l < leads.count; ++l) {
    if (t[l].height < t_small_lead_share * largest || t[l].height < minimum_t_amplitude) continue;
    const float* y = leads.samples(l);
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

}  // namespace emap::marks

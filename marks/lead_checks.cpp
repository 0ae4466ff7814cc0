// check_leads: a lead whose samples hardly move is flat, one that reaches beyond any electrode
// potential is wrongly scaled, and one that sits at its lowest or highest value for runs of at
// least clip_run_ms is clipped there. Flat, wrongly scaled and much clipped leads are set aside;
// the clipped stretches of the others are remembered, at the working rate, so that no beat is
// delineated across them.
#include "marks/lead_checks.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <span>
#include <string>

#include "marks/working_leads.hpp"

namespace emap::marks {

namespace {

constexpr double flat_range = 10.0;         // microvolts from lowest to highest sample
constexpr int clip_run_ms = 8;              // this long at a lead's extreme value is clipping,
constexpr double clip_step_share = 0.02;    // when met by a step of 2 % of the lead's range
constexpr double clipped_lead_share = 0.3;  // a lead clipped this much of the time is set aside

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

}  // namespace

void check_leads(const LeadSignals& signals, std::size_t working_length, Workspace& workspace,
                 Detection& detection) {
  workspace.used_leads.clear();
  workspace.clipped.assign(working_length, 0);
  const double to_working = working_rate_hz / signals.rate_hz;
  const std::size_t run_samples =
      std::max<std::size_t>(3, static_cast<std::size_t>(std::lround(clip_run_ms / to_working)));
  auto& runs = workspace.clip_runs;
  for (std::size_t l = 0; l < signals.leads.size(); ++l) {
    const std::span<const float> lead = signals.leads[l];
    const auto [low, high, finite] = value_range(lead);
    if (!finite) {
      detection.notes.push_back("lead " + std::to_string(l + 1) +
                                " set aside: it holds a value that is not a number");
      continue;
    }
    const double reach =
        std::max(std::abs(static_cast<double>(low)), std::abs(static_cast<double>(high))) *
        signals.microvolts_per_unit;
    // A lead reaching largest_potential_uv is wrongly scaled, and its slopes squared would
    // overflow the spatial velocity of every lead.
    if (reach > largest_potential_uv) {
      char text[96];
      std::snprintf(text, sizeof text, " set aside: it reaches %.3g V, beyond any electrode's",
                    reach * 1e-6);
      detection.notes.push_back("lead " + std::to_string(l + 1) + text);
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
    runs.clear();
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
          " % of the time");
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

}  // namespace emap::marks

// The bounds of one QRS complex: its onset, its J point and its R peak.
//
// find_qrs_onset, find_j_point: where the spatial velocity leaves and regains the quiet level,
//   at thresholds relative to the complex's peak spatial velocity (quiet_edge); the onset's
//   walk also stops at a trough after a P wave running into the complex (not at a Q wave's,
//   where v is one lead's)
// find_qrs_onset_by_leads: v's onset, or earlier where two leads' slopes rise out of their own
//   noise before it
// find_j_point_by_leads: the J point as the latest of the leads' own ends of the complex, each
//   lead's threshold above its own noise before and after the complex
// find_r_peak: the peak of the combined amplitude between onset and J point
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "marks/baseline.hpp"
#include "marks/working_leads.hpp"

namespace emap::marks {

// Onset and J point at fractional ms, walked from v's peak at `peak`. `margin` is how far from
// either end of the record v is not known (the slope's step and the smoothing leave the record
// there); a walk that reaches it finds nothing. `one_lead`: v is one lead's alone, whose Q wave
// leaves a trough in it that is no P wave running into the complex.
std::optional<double> find_qrs_onset(const std::vector<float>& v, std::size_t peak,
                                     const Quiet& quiet, std::size_t margin, bool one_lead);
std::optional<double> find_j_point(const std::vector<float>& v, std::size_t peak,
                                   const Quiet& quiet, std::size_t margin);

// `onset` is v's onset; it stands without a PR segment or a second lead. Uses the workspace's
// lead_slope, steepest and steepest_at.
double find_qrs_onset_by_leads(const WorkingLeads& leads, std::size_t peak, const Quiet& quiet,
                               std::size_t margin, double onset, Workspace& workspace);

// Empty when no lead gives one. Uses the workspace's lead_slope, steepest and steepest_at.
std::optional<double> find_j_point_by_leads(const WorkingLeads& leads, std::size_t peak,
                                            const Quiet& quiet, std::size_t margin,
                                            Workspace& workspace);

// The instant of largest combined amplitude from `from` to `to` (both included).
double find_r_peak(const WorkingLeads& leads, const BaselineLine& line, std::size_t from,
                   std::size_t to);

}  // namespace emap::marks

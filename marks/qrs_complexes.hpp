// The QRS complexes of a record, found on all leads together.
//
// combined_slope: the spatial velocity v of the working leads, and its energy e
// find_qrs_complexes: the peaks of e that are QRS complexes, by adaptive thresholds (after Pan
//   and Tompkins) on e, with a search back over long gaps
// velocity_peak_at: the peak of v that belongs to a peak of e, where each beat is delineated
#pragma once

#include <cstddef>
#include <vector>

#include "marks/working_leads.hpp"

namespace emap::marks {

inline constexpr int velocity_peak_search = 60;  // v's peak within 60 ms of e's

// Fills workspace.velocity (v, microvolts per ms) and workspace.energy (e).
void combined_slope(const WorkingLeads& leads, Workspace& workspace);

// Fills workspace.peaks with the peaks of workspace.energy that are QRS complexes, in time order.
void find_qrs_complexes(Workspace& workspace);

// The first instant of largest v within velocity_peak_search of `at`.
std::size_t velocity_peak_at(const std::vector<float>& v, std::size_t at);

}  // namespace emap::marks

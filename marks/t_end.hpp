// The end of one beat's T wave.
//
// quiet_amplitude: the combined amplitude over the PR segment, the level a T wave comes down to
// find_t_end: the tangent method on the combined T wave's last limb: is there a T wave that
//   stands out and comes down, and where does it end as a whole
// find_t_end_by_leads: its end lead by lead (windowed area, followed on to where a slow tail
//   settles), the latest of the large T leads, or of a smaller one that ends clearly after them
#pragma once

#include <cstddef>
#include <optional>

#include "marks/baseline.hpp"
#include "marks/working_leads.hpp"

namespace emap::marks {

// The mean combined amplitude over the iso_window around the line's first knot: every lead
// sits on its own isoelectric level there, and only noise is left. Uses workspace.amplitude.
double quiet_amplitude(const WorkingLeads& leads, const BaselineLine& line, Workspace& workspace);

struct TEnd {
  std::optional<double> at;  // ms
  const char* why = "";      // the note when `at` is empty
};

// The T wave is sought from 60 ms after `j_point` up to `limit`, or up to where the next wave
// comes in before it; then `line` runs on to the leads' levels just before that wave, and the T
// end is measured against it. Uses workspace.amplitude; sets workspace.t_window_cut.
TEnd find_t_end(const WorkingLeads& leads, BaselineLine& line, double j_point, std::size_t limit,
                double quiet, Workspace& workspace);

// `combined_end` is find_t_end's end, and the window ends where find_t_end cut it for this
// beat (workspace.t_window_cut). Empty when no lead's area peaks inside the window. Uses
// workspace.lead_t and workspace.t_waves.
std::optional<double> find_t_end_by_leads(const WorkingLeads& leads, const BaselineLine& line,
                                          double j_point, std::size_t limit, double combined_end,
                                          Workspace& workspace);

}  // namespace emap::marks

// Mains interference: the 50 or 60 Hz sine a lead picks up from the supply (a loose electrode,
// an unshielded cable), cancelled in the leads that carry it before any step looks at slopes.
//
// remove_mains: every working lead's mains cancelled where it carries it; a lead that carries
//   none is left exactly as it is
//
// Notation (working_leads.hpp holds): a block is mains_block samples, a whole number of cycles of
// both 50 and 60 Hz at 1 kHz, so that over a block the two sines, a constant and a straight line
// fit a lead independently of each other's phase. A span is mains_span blocks: a lead carries
// mains in a span where the sine's phasors of its blocks agree, that is where one steady sine
// holds more than half of the lead's power at that frequency (coherence > 1/2). A QRS complex
// puts its own power at 50 Hz into one or two blocks, in no fixed phase: it cannot hold half of
// a span of ten or more blocks by itself.
#pragma once

#include <cstddef>

#include "marks/detector.hpp"
#include "marks/working_leads.hpp"

namespace emap::marks {

inline constexpr double mains_hz[] = {50.0, 60.0};

// 1 kHz / gcd(50 Hz, 60 Hz): 100 ms, 5 cycles of 50 Hz and 6 of 60 Hz.
inline constexpr std::size_t mains_block = 100;
// Two seconds: a supply's frequency strays by a tenth of a hertz or so, which turns its phase
// by a fifth of a cycle over a span, and the coherence of a steady sine stays near 1; a span's
// phasors of broadband noise agree as often as 1 in 2^19.
inline constexpr std::size_t mains_span = 20;

// `record_rate_hz`: the record's own rate; a frequency at or above its half is not in the record
// as such (folded below it), and is not sought. `smoothing_half`: the half width of the moving
// average the leads went through (at their ends it takes fewer samples).
void remove_mains(WorkingLeads& leads, double record_rate_hz, std::size_t smoothing_half,
                  Workspace& workspace);

}  // namespace emap::marks

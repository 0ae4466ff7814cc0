// Bad leads: their values left out and taken from their neighbours on the map grid.
//
// grid_neighbours: the leads next to a lead on the grid: the same ring in the columns either
//                  side (column a's left neighbour is column j), the rings either side in the
//                  same column
// replace_bad_leads: each bad lead's twelve values from its neighbours, after measuring
#pragma once

#include <vector>

#include "measure/measurements.hpp"
#include "norms/lead_list.hpp"

namespace emap::norms {

// Four leads, or three on the innermost and outermost rings, in the order i - 1, i + 1, j - 1,
// j + 1.
std::vector<int> grid_neighbours(int lead);

// Rows 1 to 60 of every map: a bad lead's value becomes the mean of its neighbours that are not
// bad. A bad lead whose neighbours are all bad takes, in a further round, the mean of those that
// got a value in the round before, and so on outwards, so that each value comes from the
// nearest leads that hold one. `bad` must leave at least one lead (parse_lead_list sees to it).
void replace_bad_leads(measure::Measurements& measurements, const LeadSet& bad);

}  // namespace emap::norms

// grid_neighbours: the grid's four-neighbourhood, wrapping across columns j and a
// replace_bad_leads: rounds of neighbour means, from the valid leads outwards
#include "norms/bad_leads.hpp"

#include <cassert>

namespace emap::norms {

namespace {

constexpr int columns = 10;
constexpr int rings = 6;

// Lead 6(i - 1) + j of grid node (i, j), column i = 1..10 wrapping round.
int lead_at(int i, int j) {
  const int wrapped = (i - 1 + columns) % columns + 1;
  return rings * (wrapped - 1) + j;
}

}  // namespace

std::vector<int> grid_neighbours(int lead) {
  const int i = (lead - 1) / rings + 1;
  const int j = (lead - 1) % rings + 1;
  std::vector<int> neighbours = {lead_at(i - 1, j), lead_at(i + 1, j)};
  if (j > 1) neighbours.push_back(lead_at(i, j - 1));
  if (j < rings) neighbours.push_back(lead_at(i, j + 1));
  return neighbours;
}

void replace_bad_leads(measure::Measurements& measurements, const LeadSet& bad) {
  assert(!bad.all());
  LeadSet valued = ~bad;
  while (!valued.all()) {
    // Every lead filled in this round takes only leads valued before it, so the order in which
    // a round visits the leads does not matter.
    LeadSet filled;
    for (int lead = 1; lead <= measure::lead_count; ++lead) {
      if (has_lead(valued, lead)) continue;
      std::vector<int> sources;
      for (const int neighbour : grid_neighbours(lead)) {
        if (has_lead(valued, neighbour)) sources.push_back(neighbour);
      }
      if (sources.empty()) continue;
      for (int map = 1; map <= measure::map_count; ++map) {
        double sum = 0.0;
        for (const int source : sources) sum += measurements.MEASUREMENTS(source, map);
        measurements.MEASUREMENTS(lead, map) =
            static_cast<float>(sum / static_cast<double>(sources.size()));
      }
      add_lead(filled, lead);
    }
    assert(filled.any());  // the grid is connected and holds a valued lead
    valued |= filled;
  }
}

}  // namespace emap::norms

// LLVMFuzzerTestOneInput: any bytes as a file of bad leads. An accepted list names at least one
// lead and leaves at least one, and the grid's replacement then fills every listed lead.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "measure/measurements.hpp"
#include "norms/bad_leads.hpp"
#include "norms/lead_list.hpp"

namespace {

emap::measure::Measurements table;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  emap::norms::LeadSet bad;
  try {
    bad = emap::norms::parse_lead_text(text, "fuzz.txt");
  } catch (const emap::norms::LeadListError&) {
    return 0;
  }
  if (bad.none() || bad.all()) __builtin_trap();
  for (int k = 1; k <= emap::measure::lead_count; ++k) {
    const float value = emap::norms::has_lead(bad, k) ? NAN : static_cast<float>(k);
    for (int m = 1; m <= emap::measure::map_count; ++m) table.MEASUREMENTS(k, m) = value;
  }
  emap::norms::replace_bad_leads(table, bad);
  for (int k = 1; k <= emap::measure::lead_count; ++k) {
    // Every value a mean of leads 1..60.
    const float value = table.MEASUREMENTS(k, emap::measure::R);
    if (!(value >= 1.0f && value <= 60.0f)) __builtin_trap();
  }
  return 0;
}

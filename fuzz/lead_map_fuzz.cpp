// LLVMFuzzerTestOneInput: any bytes as a lead file, resolved against a recording of 70
// channels labelled E1 .. E70. A resolved map gives every position a term, each naming one of
// the channels.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "formats/lead_map.hpp"
#include "platform/error.hpp"

namespace {

emap::formats::SignalSet make_set() {
  emap::formats::SignalSet set;
  set.source = "fuzz.edf";
  for (int c = 1; c <= 70; ++c)
    set.channels.push_back({"E" + std::to_string(c), "uV", 1000, 0, {}});
  return set;
}

const emap::formats::SignalSet set = make_set();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    emap::formats::LeadMap map = emap::formats::parse_lead_map(text, "fuzz.csv");
    emap::formats::resolve_lead_map(map, set);
    for (const auto& lead : map.leads) {
      if (lead.terms.empty()) __builtin_trap();
      for (const auto& term : lead.terms) {
        if (term.channel >= set.channels.size()) __builtin_trap();
      }
    }
  } catch (const emap::platform::Failure&) {
  }
  return 0;
}

// LLVMFuzzerTestOneInput: any bytes as a template file. A template that is accepted is written
// again and must read back to the same template.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "norms/norm_template.hpp"
#include "platform/error.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  emap::norms::NormTemplate norm;
  try {
    norm = emap::norms::parse_template(text, "fuzz.tpl");
  } catch (const emap::platform::Failure&) {
    return 0;
  }
  const emap::norms::NormTemplate again =
      emap::norms::parse_template(emap::norms::template_text(norm), "again.tpl");
  if (again.recordings != norm.recordings || again.means != norm.means || again.sds != norm.sds) {
    __builtin_trap();
  }
  for (const double sd : norm.sds) {
    if (!(sd >= 0.0)) __builtin_trap();
  }
  return 0;
}

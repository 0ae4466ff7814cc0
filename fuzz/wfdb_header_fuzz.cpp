// LLVMFuzzerTestOneInput: any bytes as a WFDB header. An accepted header has signals, each in a
// storage format the signal reader decodes, with a positive frame count a frame.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/wfdb_header.hpp"
#include "platform/error.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const emap::formats::WfdbHeader header = emap::formats::parse_wfdb_header(text, "fuzz.hea");
    if (header.signals.empty() || !(header.frequency_hz > 0.0)) __builtin_trap();
    for (const auto& signal : header.signals) {
      if (signal.samples_per_frame < 1 || signal.gain == 0.0 || signal.byte_offset < 0) {
        __builtin_trap();
      }
    }
  } catch (const emap::platform::Failure&) {
  }
  return 0;
}

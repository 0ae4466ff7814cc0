// LLVMFuzzerTestOneInput: any bytes as the text of a sample file, read by the program's reader
// (with each way of converting integer columns the processor has) and by the plain reference
// reading of the same rules: all must fail with the same report or leave the same elements, bit
// for bit. A text that reads must leave every element finite, since
// no accepted form reads as an infinity or NaN.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "input/sample_reader.hpp"
#include "platform/error.hpp"
#include "tests/support/reference_samples.hpp"

namespace {

emap::input::Recording recording;
emap::input::Recording reference;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  reference.samples.fill(0.0f);
  const std::string reference_report =
      emap::test::reference_read_samples(text, "fuzz.ds", reference);
  for (const auto scan : {emap::input::ColumnScan::sse2, emap::input::ColumnScan::avx2}) {
    if (!emap::input::use_column_scan(scan)) continue;
    recording.samples.fill(0.0f);
    std::string report;
    try {
      emap::input::read_samples(text, "fuzz.ds", recording);
    } catch (const emap::platform::Failure& failure) {
      report = failure.what();
    }
    if (report != reference_report) __builtin_trap();
    for (std::size_t k = 0; k < recording.samples.size(); ++k) {
      if (std::bit_cast<std::uint32_t>(recording.samples[k]) !=
          std::bit_cast<std::uint32_t>(reference.samples[k])) {
        __builtin_trap();
      }
      if (report.empty() && !std::isfinite(recording.samples[k])) __builtin_trap();
    }
  }
  return 0;
}

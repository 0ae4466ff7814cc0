// LLVMFuzzerTestOneInput: any bytes as the text of a sample file. A text the reader accepts
// must leave every element finite, since no accepted form reads as an infinity or NaN.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "input/sample_reader.hpp"
#include "platform/error.hpp"

namespace {

emap::input::Recording recording;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  recording.samples.fill(0.0f);
  try {
    emap::input::read_samples(text, "fuzz.ds", recording);
  } catch (const emap::platform::Failure&) {
    return 0;
  }
  for (const float value : recording.samples) {
    if (!std::isfinite(value)) __builtin_trap();
  }
  return 0;
}

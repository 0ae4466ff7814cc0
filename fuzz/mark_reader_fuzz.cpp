// LLVMFuzzerTestOneInput: any bytes as a mark file. Accepted marks come from fields of at most
// five columns, so each lies in -9999..99999.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "input/mark_reader.hpp"
#include "platform/error.hpp"

namespace {

emap::input::Recording recording;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    emap::input::read_marks(text, "fuzz.se", recording);
  } catch (const emap::platform::Failure&) {
    return 0;
  }
  for (const std::int32_t mark :
       {recording.QRS_ONSET, recording.MARK_2, recording.J_POINT, recording.T_END}) {
    if (mark < -9999 || mark > 99999) __builtin_trap();
  }
  return 0;
}

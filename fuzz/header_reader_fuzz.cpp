// LLVMFuzzerTestOneInput: any bytes as a header file. An accepted header has its date-and-time
// text in the fixed frame "20..:..:.. time@..:..", and a gain from the table.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "input/header_reader.hpp"
#include "platform/error.hpp"

namespace {

emap::input::Recording recording;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    emap::input::read_header(bytes, "fuzz.id", recording);
    emap::input::take_gain("fuzz.id", recording);
  } catch (const emap::platform::Failure&) {
    return 0;
  }
  const std::string_view date_time = emap::platform::view(recording.HEADER_DATE_TIME);
  if (date_time.substr(0, 2) != "20" || date_time.substr(10, 6) != " time@" ||
      date_time.substr(21) != "     ") {
    __builtin_trap();
  }
  if (recording.GAIN != emap::input::GAIN_TABLE[recording.AMP_CODE]) __builtin_trap();
  return 0;
}

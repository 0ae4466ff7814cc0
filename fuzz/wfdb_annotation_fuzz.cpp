// LLVMFuzzerTestOneInput: any bytes as a WFDB annotation file. Accepted annotations lie at
// sample 0 or later and carry a code 1..49.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/wfdb_annotation.hpp"
#include "platform/error.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    for (const auto& annotation : emap::formats::parse_wfdb_annotations(bytes, "fuzz.atr")) {
      if (annotation.sample < 0 || annotation.code < 1 || annotation.code > 49) __builtin_trap();
    }
  } catch (const emap::platform::Failure&) {
  }
  return 0;
}

// LLVMFuzzerTestOneInput: a WFDB header, a NUL byte, then the bytes every signal file of the
// record holds. A decoded record has as many channels as signals, each with samples per frame
// x frames values.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "formats/wfdb_signal.hpp"
#include "platform/error.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  if (split == std::string_view::npos) return 0;
  const std::string_view signal_bytes = input.substr(split + 1);
  try {
    const emap::formats::WfdbHeader header =
        emap::formats::parse_wfdb_header(input.substr(0, split), "fuzz.hea");
    const emap::formats::SignalSet set = emap::formats::decode_wfdb_signals(
        header, [&](const std::string&) { return signal_bytes; }, "fuzz.hea");
    if (set.channels.size() != header.signals.size()) __builtin_trap();
    const std::size_t frames = set.channels[0].values.size() /
                               static_cast<std::size_t>(header.signals[0].samples_per_frame);
    for (std::size_t s = 0; s < set.channels.size(); ++s) {
      if (set.channels[s].values.size() !=
          frames * static_cast<std::size_t>(header.signals[s].samples_per_frame)) {
        __builtin_trap();
      }
    }
  } catch (const emap::platform::Failure&) {
  }
  return 0;
}

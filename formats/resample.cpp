// resample: libsoxr's one-shot conversion of one channel in double precision
#include "formats/resample.hpp"

#include <soxr.h>

#include <cmath>
#include <stdexcept>
#include <string>

namespace emap::formats {

std::vector<double> resample(const std::vector<double>& values, double from_hz, double to_hz) {
  if (from_hz == to_hz || values.empty()) return values;
  const auto length =
      static_cast<std::size_t>(std::llround(static_cast<double>(values.size()) * to_hz / from_hz));
  std::vector<double> out(length);
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, SOXR_LINEAR_PHASE);
  std::size_t used = 0, made = 0;
  const soxr_error_t error = soxr_oneshot(from_hz, to_hz, 1, values.data(), values.size(), &used,
                                          out.data(), out.size(), &made, &io, &quality, nullptr);
  if (error != nullptr) throw std::runtime_error(std::string("resampling failed: ") + error);
  out.resize(made);
  // The last few values may be missing when the lengths round differently; the edge repeats.
  out.resize(length, made > 0 ? out[made - 1] : 0.0);
  return out;
}

}  // namespace emap::formats

// remove_mains
#include "marks/mains.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>

namespace emap::marks {

namespace {

// The fit over one block: a cubic (the curve of a T wave, which
// would otherwise leak into the sines) and the cosine and sine of each mains
// frequency, by least squares. The columns repeat from block to block, so the solution's rows
// for the sines (`rows`) are worked out once.
constexpr std::size_t columns = 8;       // 1, t, t^2, t^3, cos 50, sin 50, cos 60, sin 60
constexpr std::size_t phasor_parts = 4;  // cos 50, sin 50, cos 60, sin 60
constexpr std::size_t sine_column = columns - phasor_parts;

struct BlockFit {
  std::array<std::array<double, mains_block>, columns> column{};
  std::array<std::array<double, columns>, phasor_parts> rows{};  // of the inverse normal matrix

  BlockFit() {
    for (std::size_t k = 0; k < mains_block; ++k) {
      column[0][k] = 1.0;
      column[1][k] = (static_cast<double>(k) - (mains_block - 1) / 2.0) / mains_block;
      column[2][k] = column[1][k] * column[1][k];
      column[3][k] = column[2][k] * column[1][k];
      for (std::size_t f = 0; f < 2; ++f) {
        const double phase =
            2.0 * std::numbers::pi * mains_hz[f] * static_cast<double>(k) / working_rate_hz;
        column[sine_column + 2 * f][k] = std::cos(phase);
        column[sine_column + 1 + 2 * f][k] = std::sin(phase);
      }
    }
    // The normal matrix, inverted by Gauss-Jordan elimination (it is well conditioned: the
    // sines are orthogonal to each other and to the constant over whole cycles).
    std::array<std::array<double, 2 * columns>, columns> m{};
    for (std::size_t i = 0; i < columns; ++i) {
      for (std::size_t j = 0; j < columns; ++j) {
        double sum = 0.0;
        for (std::size_t k = 0; k < mains_block; ++k) sum += column[i][k] * column[j][k];
        m[i][j] = sum;
      }
      m[i][columns + i] = 1.0;
    }
    for (std::size_t p = 0; p < columns; ++p) {
      std::size_t pivot = p;
      for (std::size_t i = p + 1; i < columns; ++i)
        if (std::abs(m[i][p]) > std::abs(m[pivot][p])) pivot = i;
      std::swap(m[p], m[pivot]);
      const double d = m[p][p];
      for (double& x : m[p]) x /= d;
      for (std::size_t i = 0; i < columns; ++i) {
        if (i == p) continue;
        const double factor = m[i][p];
        for (std::size_t j = 0; j < 2 * columns; ++j) m[i][j] -= factor * m[p][j];
      }
    }
    for (std::size_t r = 0; r < phasor_parts; ++r)
      for (std::size_t j = 0; j < columns; ++j) rows[r][j] = m[sine_column + r][columns + j];
  }
};

const BlockFit& block_fit() {
  static const BlockFit fit;
  return fit;
}

// The median of `values` (reordered).
double median(std::span<double> values) {
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// A span's sine at block position u (block b's middle is at u = b).
std::complex<double> sine_phasor(const MainsSine& sine, double u) {
  return sine.found ? sine.p * std::polar(1.0, sine.turn * (u - sine.centre))
                    : std::complex<double>{};
}

}  // namespace

void remove_mains(WorkingLeads& leads, double record_rate_hz, std::size_t smoothing_half,
                  Workspace& workspace) {
  const std::size_t blocks = leads.length / mains_block;
  if (blocks < mains_span / 2) return;  // under a second: too few blocks to tell a steady sine
  const BlockFit& fit = block_fit();
  std::array<bool, 2> sought{};
  std::array<double, 2> gain{};  // the smoothing's at each frequency
  const auto width = static_cast<double>(2 * smoothing_half + 1);
  for (std::size_t f = 0; f < 2; ++f) {
    sought[f] = mains_hz[f] < record_rate_hz / 2.0;
    const double x = std::numbers::pi * mains_hz[f] / working_rate_hz;
    gain[f] = std::sin(x * width) / (width * std::sin(x));
  }
  const std::size_t spans = std::max<std::size_t>(1, blocks / mains_span);
  std::vector<std::complex<double>>& phasors = workspace.mains_phasors;  // [block][frequency]
  std::vector<double>& scratch = workspace.mains_scratch;
  phasors.resize(blocks * 2);
  scratch.resize(blocks);
  std::vector<MainsSine>& sines = workspace.mains_sines;  // [span][frequency]
  sines.resize(spans * 2);

  for (std::size_t l = 0; l < leads.count; ++l) {
    const std::span<float> y = leads.lead(l);
    for (std::size_t b = 0; b < blocks; ++b) {
      std::array<double, columns> sums{};
      const float* x = y.data() + b * mains_block;
      for (std::size_t k = 0; k < mains_block; ++k) {
        const double value = x[k];
        for (std::size_t j = 0; j < columns; ++j) sums[j] += value * fit.column[j][k];
      }
      std::array<double, phasor_parts> part{};
      for (std::size_t r = 0; r < phasor_parts; ++r)
        for (std::size_t j = 0; j < columns; ++j) part[r] += fit.rows[r][j] * sums[j];
      phasors[b * 2] = {part[0], part[1]};
      phasors[b * 2 + 1] = {part[2], part[3]};
    }
    bool carries = false;
    for (std::size_t s = 0; s < spans; ++s) {
      const std::size_t from = s * blocks / spans, to = (s + 1) * blocks / spans;
      const std::size_t n = to - from;
      for (std::size_t f = 0; f < 2; ++f) {
        MainsSine& sine = sines[s * 2 + f];
        sine = {};
        if (!sought[f]) continue;
        // One steady sine holds more than half the lead's power at f over the span.
        std::complex<double> sum;
        double power = 0.0;
        for (std::size_t b = from; b < to; ++b) {
          sum += phasors[b * 2 + f];
          power += std::norm(phasors[b * 2 + f]);
        }
        if (!(2.0 * std::norm(sum) > static_cast<double>(n) * power)) continue;
        // Its turn from block to block, and its phasor with the turn taken out: medians, which
        // pass over a complex's own power in one or two blocks; then the mean of the blocks
        // near that median.
        for (std::size_t b = from; b + 1 < to; ++b)
          scratch[b - from] = std::arg(phasors[(b + 1) * 2 + f] * std::conj(phasors[b * 2 + f]));
        sine.turn = median({scratch.data(), n - 1});
        sine.centre = static_cast<double>(from + to - 1) / 2.0;
        auto unturned = [&](std::size_t b) {
          return phasors[b * 2 + f] *
                 std::polar(1.0, -sine.turn * (static_cast<double>(b) - sine.centre));
        };
        for (std::size_t b = from; b < to; ++b) scratch[b - from] = unturned(b).real();
        const double middle_re = median({scratch.data(), n});
        for (std::size_t b = from; b < to; ++b) scratch[b - from] = unturned(b).imag();
        const std::complex<double> middle{middle_re, median({scratch.data(), n})};
        for (std::size_t b = from; b < to; ++b) scratch[b - from] = std::abs(unturned(b) - middle);
        const double spread = 2.0 * median({scratch.data(), n});
        std::complex<double> mean;
        std::size_t near = 0, agree = 0;
        for (std::size_t b = from; b < to; ++b) {
          const double off = std::abs(unturned(b) - middle);
          if (off <= spread) mean += unturned(b), ++near;
          if (off <= 0.5 * std::abs(middle)) ++agree;
        }
        // Only a sine that holds through the span is cancelled (three blocks in four agree
        // with it within half its amplitude): where it starts or stops within the span, the
        // blocks about the change hold a part of it each, and the lead is left as it is.
        if (4 * agree < 3 * n) continue;
        // The turn, refined by least squares on the phases of the blocks near the sine
        // (a median of turns carries a bias of the complex's own power), and the mean again.
        std::complex<double> p = mean / static_cast<double>(near);
        double moment = 0.0, spread_sq = 0.0;
        for (std::size_t b = from; b < to; ++b) {
          if (std::abs(unturned(b) - middle) > spread) continue;
          const double t = static_cast<double>(b) - sine.centre;
          moment += std::arg(unturned(b) / p) * t;
          spread_sq += t * t;
        }
        const double turn = sine.turn + (spread_sq > 0.0 ? moment / spread_sq : 0.0);
        mean = {};
        for (std::size_t b = from; b < to; ++b) {
          if (std::abs(unturned(b) - middle) > spread) continue;
          mean +=
              phasors[b * 2 + f] * std::polar(1.0, -turn * (static_cast<double>(b) - sine.centre));
        }
        sine.turn = turn;
        sine.p = mean / static_cast<double>(near);
        sine.found = true;
        carries = true;
      }
    }
    if (!carries) continue;
    // Cancelled sample by sample; across the half blocks either side of a span's end the sine
    // passes linearly from the one span's to the next's (or fades out), so that it leaves no
    // step.
    const double half = mains_block / 2.0;
    auto sine_at = [&](std::size_t k, std::size_t s, std::size_t f) {
      const double u = (static_cast<double>(k) - (mains_block - 1) / 2.0) / mains_block;
      std::complex<double> z = sine_phasor(sines[s * 2 + f], u);
      const double start = static_cast<double>(s * blocks / spans * mains_block);
      const double end = static_cast<double>((s + 1) * blocks / spans * mains_block);
      const auto t = static_cast<double>(k);
      if (s > 0 && t < start + half) {
        const double w = 0.5 + (t - start) / mains_block;
        z = w * z + (1.0 - w) * sine_phasor(sines[(s - 1) * 2 + f], u);
      } else if (s + 1 < spans && t >= end - half) {
        const double w = 0.5 + (end - t) / mains_block;
        z = w * z + (1.0 - w) * sine_phasor(sines[(s + 1) * 2 + f], u);
      }
      const std::size_t i = k % mains_block;
      return z.real() * fit.column[sine_column + 2 * f][i] +
             z.imag() * fit.column[sine_column + 2 * f + 1][i];
    };
    const std::size_t n = leads.length;
    const std::size_t h = std::min(smoothing_half, (n - 1) / 2);
    std::size_t s = 0;
    for (std::size_t k = h; k + h < n; ++k) {
      while (s + 1 < spans && k >= (s + 1) * blocks / spans * mains_block) ++s;
      const double value = sine_at(k, s, 0) + sine_at(k, s, 1);
      if (value != 0.0) y[k] = static_cast<float>(y[k] - value);
    }
    // Within the smoothing's half width of either end the lead is the mean of fewer samples,
    // which keep more of the sine: there it is the mean of the unsmoothed sine over them (the
    // smoothed one over the smoothing's gain at its frequency).
    for (std::size_t e = 0; e < h; ++e) {
      for (const std::size_t k : {e, n - 1 - e}) {
        const std::size_t first = k >= h ? k - h : 0, last = std::min(n - 1, k + h);
        const std::size_t at_span = k < n / 2 ? 0 : spans - 1;
        double value = 0.0;
        for (std::size_t f = 0; f < 2; ++f) {
          double sum = 0.0;
          for (std::size_t j = first; j <= last; ++j) sum += sine_at(j, at_span, f);
          value += sum / static_cast<double>(last - first + 1) / gain[f];
        }
        if (value != 0.0) y[k] = static_cast<float>(y[k] - value);
      }
    }
  }
}

}  // namespace emap::marks

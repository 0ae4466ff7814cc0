// The recording storage: the typed name, the names formed from it, and what the three recording
// files hold. The driver owns the one instance; the input step fills it.
//
// Recording: RECORDING_NAME, the seven file names, SAMPLES, the header, GAIN, the four marks and
//            the buffers the files are read through
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/text.hpp"

namespace emap::input {

using platform::Text;

inline constexpr int sample_rows = 1024;  // samples per channel, 1 ms apart
inline constexpr int channels = 64;
inline constexpr int header_length = 2047;

// GAIN_TABLE(n) = 32 / 2^n, indexed by the header's amplifier code 0..7.
inline constexpr std::array<float, 8> GAIN_TABLE = {32.0f, 16.0f, 8.0f, 4.0f,
                                                    2.0f,  1.0f,  0.5f, 0.25f};

struct Recording {
  Text<12> RECORDING_NAME = platform::blank_text<12>();  // as typed, blank-padded

  // Full names under the data folder d:\data\map\, blank-padded.
  Text<30> DS_PATH = platform::blank_text<30>();  // sample file
  Text<32> SE_PATH = platform::blank_text<32>();  // mark file
  Text<30> ID_PATH = platform::blank_text<30>();  // header file
  Text<33> AREA_BMP_PATH = platform::blank_text<33>();
  Text<33> ST1_BMP_PATH = platform::blank_text<33>();
  Text<33> ST2_BMP_PATH = platform::blank_text<33>();
  Text<33> ST3_BMP_PATH = platform::blank_text<33>();

  // Raw units: one raw unit is GAIN x 0.3125 microvolts. Channel by channel: the 1024 samples
  // of channel 1 first.
  std::array<float, sample_rows * channels> samples{};

  std::array<std::uint8_t, header_length> HEADER_BYTES{};  // HEADER_BYTES(k): file offset k - 1
  std::uint8_t AMP_CODE = 0;                               // the byte at file offset 1696
  Text<26> HEADER_DATE_TIME = platform::blank_text<26>();
  float GAIN = 32.0f;  // GAIN_TABLE(AMP_CODE), or 32 without a header

  // Sample numbers (rows of the sample file, 1-based, 1 ms apart).
  std::int32_t QRS_ONSET = 0;
  std::int32_t MARK_2 = 0;  // read and never used
  std::int32_t J_POINT = 0;
  std::int32_t T_END = 0;

  // The bytes of the recording file being read. Its capacity is kept from file to file and
  // from recording to recording, so that once it has a sample file's size reading allocates
  // nothing.
  std::string file_buffer;
  // The same for the header and mark files, kept apart so that the sample file's buffer keeps
  // that file's size and is not filled again when the next sample file is read into it.
  std::string small_file_buffer;

  // SAMPLES(i, c): sample i (1..1024) of channel c (1..64), raw units.
  float& SAMPLES(int i, int c) { return samples[(c - 1) * sample_rows + (i - 1)]; }
  float SAMPLES(int i, int c) const { return samples[(c - 1) * sample_rows + (i - 1)]; }
};

}  // namespace emap::input

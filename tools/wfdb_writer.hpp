// A small writer of WFDB records and annotation files, for making test records of every storage
// format: the header text, the signal file bytes and the annotation file bytes.
//
// WfdbWriterSignal: one signal: its file, format, gain, baseline, ADC zero, units, label, values
// wfdb_header_text: the header of a record
// wfdb_signal_bytes: the bytes of one signal file, its signals interleaved frame by frame
// wfdb_annotation_bytes: annotations in the standard binary annotation format
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace emap::tools {

struct WfdbWriterSignal {
  std::string file_name;
  int format = 16;  // 16, 212, 24, 32 or 80
  int samples_per_frame = 1;
  std::string gain = "200";  // as the header spells it, with (baseline) and /units when given
  int adc_zero = 0;
  std::string label;
  std::vector<std::int32_t> adc;  // samples_per_frame values a frame
};

inline std::string wfdb_header_text(const std::string& record, double frequency,
                                    std::int64_t frames,
                                    const std::vector<WfdbWriterSignal>& signals,
                                    const std::string& time_and_date = "") {
  std::string text = "# written by the test writer\n" + record + " " +
                     std::to_string(signals.size()) + " " + std::to_string(frequency) + " " +
                     std::to_string(frames);
  if (!time_and_date.empty()) text += " " + time_and_date;
  text += "\n";
  for (const WfdbWriterSignal& signal : signals) {
    text += signal.file_name + " " + std::to_string(signal.format);
    if (signal.samples_per_frame != 1) text += "x" + std::to_string(signal.samples_per_frame);
    std::int64_t checksum = 0;
    for (std::int32_t value : signal.adc) checksum += value;
    text += " " + signal.gain + " 16 " + std::to_string(signal.adc_zero) + " " +
            std::to_string(signal.adc.empty() ? 0 : signal.adc[0]) + " " +
            std::to_string(static_cast<std::int16_t>(checksum & 0xFFFF)) + " 0 " + signal.label +
            "\n";
  }
  return text;
}

// The signals of `file_name`, interleaved; all of them in that file's one format.
inline std::string wfdb_signal_bytes(const std::string& file_name, std::int64_t frames,
                                     const std::vector<WfdbWriterSignal>& signals) {
  std::vector<std::int32_t> stream;
  int format = 16;
  for (std::int64_t f = 0; f < frames; ++f) {
    for (const WfdbWriterSignal& signal : signals) {
      if (signal.file_name != file_name) continue;
      format = signal.format;
      for (int k = 0; k < signal.samples_per_frame; ++k) {
        stream.push_back(signal.adc[static_cast<std::size_t>(f * signal.samples_per_frame + k)]);
      }
    }
  }
  std::string bytes;
  const auto put = [&bytes](std::uint32_t value, int count) {
    for (int b = 0; b < count; ++b) bytes.push_back(static_cast<char>((value >> (8 * b)) & 0xFF));
  };
  for (std::size_t k = 0; k < stream.size(); ++k) {
    const auto value = static_cast<std::uint32_t>(stream[k]);
    switch (format) {
      case 16:
        put(value, 2);
        break;
      case 24:
        put(value, 3);
        break;
      case 32:
        put(value, 4);
        break;
      case 80:
        put(value + 128, 1);
        break;
      case 212: {
        if (k % 2 == 1) break;
        const std::uint32_t a = value & 0xFFF;
        const std::uint32_t b = k + 1 < stream.size() ? stream[k + 1] & 0xFFF : 0;
        bytes.push_back(static_cast<char>(a & 0xFF));
        bytes.push_back(static_cast<char>(((a >> 8) & 0x0F) | ((b >> 4) & 0xF0)));
        if (k + 1 < stream.size()) bytes.push_back(static_cast<char>(b & 0xFF));
        break;
      }
      default:
        break;
    }
  }
  return bytes;
}

struct WfdbWriterAnnotation {
  std::int64_t sample = 0;
  int code = 1;
  int subtype = 0, channel = 0, number = 0;
  std::string aux;
};

// Each annotation with the modifiers it needs; an interval above 1023 samples goes in a SKIP.
inline std::string wfdb_annotation_bytes(const std::vector<WfdbWriterAnnotation>& annotations) {
  std::string bytes;
  const auto word = [&bytes](int code, unsigned field) {
    const unsigned value = (static_cast<unsigned>(code) << 10) | (field & 0x3FF);
    bytes.push_back(static_cast<char>(value & 0xFF));
    bytes.push_back(static_cast<char>(value >> 8));
  };
  std::int64_t time = 0;
  int channel = 0, number = 0;
  for (const WfdbWriterAnnotation& a : annotations) {
    std::int64_t interval = a.sample - time;
    if (interval > 1023 || interval < 0) {
      word(59, 0);
      const auto skip = static_cast<std::uint32_t>(interval);
      word(static_cast<int>((skip >> 26) & 0x3F), (skip >> 16) & 0x3FF);
      word(static_cast<int>((skip >> 10) & 0x3F), skip & 0x3FF);
      interval = 0;
    }
    word(a.code, static_cast<unsigned>(interval));
    time = a.sample;
    if (a.subtype != 0) word(61, static_cast<unsigned>(a.subtype) & 0xFF);
    if (a.channel != channel) word(62, static_cast<unsigned>(channel = a.channel));
    if (a.number != number) word(60, static_cast<unsigned>(number = a.number) & 0xFF);
    if (!a.aux.empty()) {
      word(63, static_cast<unsigned>(a.aux.size()));
      bytes += a.aux;
      if (a.aux.size() % 2 == 1) bytes.push_back('\0');
    }
  }
  word(0, 0);
  return bytes;
}

}  // namespace emap::tools

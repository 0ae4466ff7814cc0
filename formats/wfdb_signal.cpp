// decode_wfdb_signals: the signal files' samples, file by file and frame by frame
// file_groups: the runs of consecutive signals that share one file
// decode_samples: one block of a file's samples into ADC values
// read_wfdb_record: header and files from the disk
#include "formats/wfdb_signal.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <vector>

#include "platform/error.hpp"
#include "platform/files.hpp"

namespace emap::formats {

namespace {

using platform::default_error;

struct FileGroup {
  std::size_t first = 0, count = 0;  // signals first .. first + count - 1
  int samples_per_frame = 0;         // of all its signals together
};

std::vector<FileGroup> file_groups(const WfdbHeader& header, std::string_view where) {
  std::vector<FileGroup> groups;
  for (std::size_t s = 0; s < header.signals.size(); ++s) {
    const WfdbSignalLine& entry = header.signals[s];
    if (groups.empty() || header.signals[groups.back().first].file_name != entry.file_name) {
      groups.push_back({s, 0, 0});
    } else if (header.signals[groups.back().first].format != entry.format) {
      default_error(kind::inconsistent, where,
                    "line " + std::to_string(entry.line) + ", storage format",
                    "signals of file " + entry.file_name + " in different formats");
    }
    groups.back().count += 1;
    groups.back().samples_per_frame += entry.samples_per_frame;
  }
  return groups;
}

// Bytes taken by `samples` samples in `format`; format 212 packs two samples in three bytes.
std::int64_t bytes_for(int format, std::int64_t samples) {
  switch (format) {
    case 212:
      return (samples * 3 + 1) / 2;
    case 16:
      return samples * 2;
    case 24:
      return samples * 3;
    case 32:
      return samples * 4;
    default:
      return samples;  // 80
  }
}

std::int64_t samples_in(int format, std::int64_t bytes) {
  switch (format) {
    case 212:
      return bytes * 2 / 3;
    case 16:
      return bytes / 2;
    case 24:
      return bytes / 3;
    case 32:
      return bytes / 4;
    default:
      return bytes;  // 80
  }
}

// The lowest value of a format: the mark of an invalid sample.
std::int32_t invalid_value(int format) {
  switch (format) {
    case 212:
      return -2048;
    case 16:
      return -32768;
    case 24:
      return -8388608;
    case 32:
      return std::numeric_limits<std::int32_t>::min();
    default:
      return -128;  // 80
  }
}

// Decodes samples first .. first + count - 1 of the file's sample stream into `out`; `bytes`
// holds the whole stream (after the byte offset), long enough for them.
void decode_samples(int format, const unsigned char* bytes, std::int64_t first, std::int64_t count,
                    std::int32_t* out) {
  switch (format) {
    case 16: {
      const unsigned char* p = bytes + first * 2;
      for (std::int64_t k = 0; k < count; ++k, p += 2) {
        out[k] = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
      }
      break;
    }
    case 212:
      for (std::int64_t k = 0; k < count; ++k) {
        const std::int64_t n = first + k;
        const unsigned char* p = bytes + (n / 2) * 3;
        // Even samples: byte 0 and the low half of byte 1; odd: byte 2 and the high half.
        const int value = n % 2 == 0 ? p[0] | ((p[1] & 0x0F) << 8) : p[2] | ((p[1] & 0xF0) << 4);
        out[k] = value >= 2048 ? value - 4096 : value;
      }
      break;
    case 24: {
      const unsigned char* p = bytes + first * 3;
      for (std::int64_t k = 0; k < count; ++k, p += 3) {
        const std::int32_t value = p[0] | (p[1] << 8) | (p[2] << 16);
        out[k] = value >= (1 << 23) ? value - (1 << 24) : value;
      }
      break;
    }
    case 32: {
      const unsigned char* p = bytes + first * 4;
      for (std::int64_t k = 0; k < count; ++k, p += 4) {
        const std::uint32_t value =
            static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
            (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
        out[k] = static_cast<std::int32_t>(value);
      }
      break;
    }
    default:  // 80
      for (std::int64_t k = 0; k < count; ++k) out[k] = static_cast<int>(bytes[first + k]) - 128;
      break;
  }
}

}  // namespace

SignalSet decode_wfdb_signals(const WfdbHeader& header, const SignalFileBytes& file_bytes,
                              std::string_view where, const std::string& folder) {
  SignalSet set;
  set.source = std::string(where);
  set.rate_hz = header.frequency_hz;
  set.start = header.start;
  const std::vector<FileGroup> groups = file_groups(header, where);

  std::int64_t frames = header.length;
  if (frames < 0) {
    // No length in the header: the first file's size tells it.
    const WfdbSignalLine& entry = header.signals[groups[0].first];
    const auto size = static_cast<std::int64_t>(file_bytes(entry.file_name).size());
    frames = samples_in(entry.format, std::max<std::int64_t>(0, size - entry.byte_offset)) /
             groups[0].samples_per_frame;
  }
  if (frames == 0) default_error(kind::empty, where, "the record holds no samples");

  set.channels.resize(header.signals.size());
  for (std::size_t s = 0; s < header.signals.size(); ++s) {
    const WfdbSignalLine& entry = header.signals[s];
    Channel& channel = set.channels[s];
    channel.label =
        entry.description.empty() ? "signal " + std::to_string(s + 1) : entry.description;
    channel.unit = entry.units;
    channel.rate_hz = header.frequency_hz * entry.samples_per_frame;
    channel.resolution = 1.0 / entry.gain;
  }

  constexpr std::int64_t block_frames = 4096;
  std::vector<std::int32_t> adc;
  for (const FileGroup& group : groups) {
    const WfdbSignalLine& first = header.signals[group.first];
    const std::string_view bytes = file_bytes(first.file_name);
    const std::int64_t per_frame = group.samples_per_frame;
    if (frames > std::numeric_limits<std::int64_t>::max() / 8 / per_frame) {
      default_error(kind::inconsistent, where, "number of samples",
                    std::to_string(frames) + " frames");
    }
    const std::int64_t available = static_cast<std::int64_t>(bytes.size()) - first.byte_offset;
    if (available < bytes_for(first.format, frames * per_frame)) {
      const std::int64_t held =
          available <= 0 ? 0 : samples_in(first.format, available) / per_frame;
      default_error(platform::kind::end_of_file,
                    folder.empty() ? first.file_name
                                   : (std::filesystem::path(folder) / first.file_name).string(),
                    "the header gives " + std::to_string(frames) + " frames",
                    "the file holds " + std::to_string(held));
    }
    for (std::size_t s = group.first; s < group.first + group.count; ++s) {
      set.channels[s].values.resize(
          static_cast<std::size_t>(frames * header.signals[s].samples_per_frame));
    }
    const auto* stream = reinterpret_cast<const unsigned char*>(bytes.data()) + first.byte_offset;
    const std::int32_t invalid = invalid_value(first.format);
    adc.resize(static_cast<std::size_t>(std::min(frames, block_frames) * per_frame));

    for (std::int64_t frame0 = 0; frame0 < frames; frame0 += block_frames) {
      const std::int64_t n = std::min(block_frames, frames - frame0);
      decode_samples(first.format, stream, frame0 * per_frame, n * per_frame, adc.data());
      std::int64_t offset = 0;  // of the signal's first sample within a frame
      for (std::size_t s = group.first; s < group.first + group.count; ++s) {
        const WfdbSignalLine& entry = header.signals[s];
        const std::int64_t spf = entry.samples_per_frame;
        double* out = set.channels[s].values.data() + frame0 * spf;
        const std::int32_t* in = adc.data() + offset;
        const double baseline = entry.baseline, gain = entry.gain;
        for (std::int64_t f = 0; f < n; ++f) {
          for (std::int64_t k = 0; k < spf; ++k) {
            const std::int32_t value = in[f * per_frame + k];
            out[f * spf + k] = value == invalid ? std::numeric_limits<double>::quiet_NaN()
                                                : (value - baseline) / gain;
          }
        }
        offset += spf;
      }
    }
  }
  return set;
}

SignalSet read_wfdb_record(const std::string& header_path) {
  std::string text;
  platform::read_existing_file(header_path, text, header_path);
  const WfdbHeader header = parse_wfdb_header(text, header_path);
  const std::filesystem::path folder = std::filesystem::path(header_path).parent_path();
  std::map<std::string, std::string> files;
  const SignalFileBytes file_bytes = [&](const std::string& name) -> std::string_view {
    auto [entry, fresh] = files.try_emplace(name);
    if (fresh) {
      if (name == "~") {
        default_error(kind::unsupported, header_path, "signal file", "~ (no signal file)");
      }
      const std::string path = (folder / name).string();
      platform::read_existing_file(path, entry->second, path);
    }
    return entry->second;
  };
  return decode_wfdb_signals(header, file_bytes, header_path, folder.string());
}

}  // namespace emap::formats

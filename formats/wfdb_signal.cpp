// decode_wfdb_signals: the signal files' samples, stretch by stretch, file by file in each
// file_groups: the runs of consecutive signals that share one file
// adc_at, convert_stretch: one stretch of a file's samples into one signal's physical values
// ByteStream, MemoryStream, FileStream: a signal file's bytes, from memory or from the disk
// read_wfdb_record: header and files from the disk
#include "formats/wfdb_signal.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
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

// The ADC value of sample `n` of a stretch of the file's sample stream in `Format`; format 212
// stretches start at an even sample, so that a sample's parity within it is its parity in the
// file.
template <int Format>
inline std::int32_t adc_at(const unsigned char* bytes, std::int64_t n) {
  if constexpr (Format == 16) {
    const unsigned char* p = bytes + n * 2;
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
  } else if constexpr (Format == 212) {
    const unsigned char* p = bytes + (n >> 1) * 3;
    // Even samples: byte 0 and the low half of byte 1; odd: byte 2 and the high half.
    const int value = (n & 1) == 0 ? p[0] | ((p[1] & 0x0F) << 8) : p[2] | ((p[1] & 0xF0) << 4);
    return value >= 2048 ? value - 4096 : value;
  } else if constexpr (Format == 24) {
    const unsigned char* p = bytes + n * 3;
    const std::int32_t value = p[0] | (p[1] << 8) | (p[2] << 16);
    return value >= (1 << 23) ? value - (1 << 24) : value;
  } else if constexpr (Format == 32) {
    const unsigned char* p = bytes + n * 4;
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
        (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
  } else {
    return static_cast<std::int32_t>(bytes[n]) - 128;  // 80
  }
}

// One signal's samples of `frames` frames of a stretch: sample k of frame f lies at
// f x per_frame + offset + k. Each becomes (ADC value - baseline) / gain, or NaN for the
// format's invalid value.
struct SignalPlace {
  std::int64_t per_frame = 0, offset = 0, spf = 0;
  double baseline = 0.0, gain = 1.0;
};

template <int Format>
void convert_stretch(const unsigned char* bytes, std::int64_t frames, const SignalPlace& place,
                     double* out) {
  constexpr std::int32_t invalid = Format == 212  ? -2048
                                   : Format == 16 ? -32768
                                   : Format == 24 ? -8388608
                                   : Format == 32 ? std::numeric_limits<std::int32_t>::min()
                                                  : -128;
  constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();
  const double baseline = place.baseline, gain = place.gain;
  if (place.spf == 1) {
    for (std::int64_t f = 0; f < frames; ++f) {
      const std::int32_t value = adc_at<Format>(bytes, f * place.per_frame + place.offset);
      out[f] = value == invalid ? not_a_number : (value - baseline) / gain;
    }
    return;
  }
  for (std::int64_t f = 0; f < frames; ++f) {
    for (std::int64_t k = 0; k < place.spf; ++k) {
      const std::int32_t value = adc_at<Format>(bytes, f * place.per_frame + place.offset + k);
      out[f * place.spf + k] = value == invalid ? not_a_number : (value - baseline) / gain;
    }
  }
}

void convert_stretch(int format, const unsigned char* bytes, std::int64_t frames,
                     const SignalPlace& place, double* out) {
  switch (format) {
    case 16:
      return convert_stretch<16>(bytes, frames, place, out);
    case 212:
      return convert_stretch<212>(bytes, frames, place, out);
    case 24:
      return convert_stretch<24>(bytes, frames, place, out);
    case 32:
      return convert_stretch<32>(bytes, frames, place, out);
    default:
      return convert_stretch<80>(bytes, frames, place, out);
  }
}

// The bytes of one signal file, a stretch at a time, in increasing order.
class ByteStream {
 public:
  virtual ~ByteStream() = default;
  virtual std::int64_t size() const = 0;
  // `length` bytes from `offset` on, within size(); offsets never go back.
  virtual const unsigned char* stretch(std::int64_t offset, std::int64_t length) = 0;
};

class MemoryStream final : public ByteStream {
 public:
  explicit MemoryStream(std::string_view bytes) : bytes_(bytes) {}
  std::int64_t size() const override { return static_cast<std::int64_t>(bytes_.size()); }
  const unsigned char* stretch(std::int64_t offset, std::int64_t) override {
    return reinterpret_cast<const unsigned char*>(bytes_.data()) + offset;
  }

 private:
  std::string_view bytes_;
};

// A file read one stretch at a time into one buffer, so that a long record costs no memory of
// its own size.
class FileStream final : public ByteStream {
 public:
  explicit FileStream(const std::string& path) : path_(path) {
    std::string reason;
    const platform::ReadResult opened = file_.open(path, reason);
    if (opened != platform::ReadResult::ok) platform::raise_read_failure(opened, path, reason);
  }
  std::int64_t size() const override { return static_cast<std::int64_t>(file_.size()); }
  const unsigned char* stretch(std::int64_t offset, std::int64_t length) override {
    buffer_.resize(static_cast<std::size_t>(std::max<std::int64_t>(length, 1)));
    while (position_ < offset) {  // bytes before the record's first sample
      fill(std::min<std::int64_t>(offset - position_, length));
    }
    fill(length);
    return buffer_.data();
  }

 private:
  void fill(std::int64_t length) {
    std::int64_t have = 0;
    std::string reason;
    while (have < length) {
      const long got = file_.read(reinterpret_cast<char*>(buffer_.data()) + have,
                                  static_cast<std::size_t>(length - have), reason);
      if (got <= 0) {
        platform::default_error(platform::kind::end_of_file, path_,
                                "byte " + std::to_string(position_ + have),
                                got < 0 ? reason : "the file ended while it was read");
      }
      have += got;
    }
    position_ += length;
  }

  std::string path_;
  platform::InputFile file_;
  std::vector<unsigned char> buffer_;
  std::int64_t position_ = 0;
};

// Fills `set` from the header and the streams of its file groups: every stretch of frames of
// every group in turn, into the whole record's values, or with a `sink` into one stretch's
// values, handed to the sink before the next stretch is read.
void decode_record(const WfdbHeader& header,
                   const std::function<ByteStream&(const std::string& file_name)>& stream_of,
                   std::string_view where, const std::string& folder, SignalSet& set,
                   const StretchSink* sink = nullptr) {
  set.source = std::string(where);
  set.rate_hz = header.frequency_hz;
  set.start = header.start;
  set.events.clear();
  const std::vector<FileGroup> groups = file_groups(header, where);

  std::int64_t frames = header.length;
  if (frames <= 0) {
    // No length in the header, or 0, which WFDB takes for a length not given: the first file's
    // size tells it.
    const WfdbSignalLine& entry = header.signals[groups[0].first];
    const std::int64_t size = stream_of(entry.file_name).size();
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

  // Every file is checked to hold the record before any is decoded.
  struct GroupPlan {
    ByteStream* stream = nullptr;
    std::vector<SignalPlace> places;
  };
  std::vector<GroupPlan> plans;
  std::int64_t largest_frame_bytes = 1;
  for (const FileGroup& group : groups) {
    const WfdbSignalLine& first = header.signals[group.first];
    ByteStream& stream = stream_of(first.file_name);
    const std::int64_t per_frame = group.samples_per_frame;
    if (frames > std::numeric_limits<std::int64_t>::max() / 8 / per_frame) {
      default_error(kind::inconsistent, where, "number of samples",
                    std::to_string(frames) + " frames");
    }
    const std::int64_t available = stream.size() - first.byte_offset;
    if (available < bytes_for(first.format, frames * per_frame)) {
      const std::int64_t held =
          available <= 0 ? 0 : samples_in(first.format, available) / per_frame;
      default_error(platform::kind::end_of_file,
                    folder.empty() ? first.file_name
                                   : (std::filesystem::path(folder) / first.file_name).string(),
                    "the header gives " + std::to_string(frames) + " frames",
                    "the file holds " + std::to_string(held));
    }
    GroupPlan& plan = plans.emplace_back();
    plan.stream = &stream;
    std::int64_t offset = 0;  // of the signal's first sample within a frame
    for (std::size_t s = group.first; s < group.first + group.count; ++s) {
      const WfdbSignalLine& entry = header.signals[s];
      plan.places.push_back(
          {per_frame, offset, entry.samples_per_frame, entry.baseline, entry.gain});
      offset += entry.samples_per_frame;
    }
    largest_frame_bytes = std::max(largest_frame_bytes, bytes_for(first.format, per_frame));
  }

  // Stretches of about 256 KiB of the file with the longest frames, an even number of frames
  // each so that every stretch of a format-212 file starts on a whole byte.
  const std::int64_t stretch_frames =
      std::max<std::int64_t>(2, (std::int64_t{1} << 18) / largest_frame_bytes) & ~std::int64_t{1};
  const std::int64_t held_frames = sink ? std::min(stretch_frames, frames) : frames;
  for (std::size_t s = 0; s < header.signals.size(); ++s) {
    set.channels[s].values.resize(
        static_cast<std::size_t>(held_frames * header.signals[s].samples_per_frame));
  }
  for (std::int64_t frame0 = 0; frame0 < frames; frame0 += stretch_frames) {
    const std::int64_t n = std::min(stretch_frames, frames - frame0);
    const std::int64_t at = sink ? 0 : frame0;  // the stretch's first frame among the values
    for (std::size_t g = 0; g < groups.size(); ++g) {
      const FileGroup& group = groups[g];
      const WfdbSignalLine& first = header.signals[group.first];
      const std::int64_t per_frame = group.samples_per_frame;
      const unsigned char* bytes =
          plans[g].stream->stretch(first.byte_offset + bytes_for(first.format, frame0 * per_frame),
                                   bytes_for(first.format, n * per_frame));
      for (std::size_t s = group.first; s < group.first + group.count; ++s) {
        const SignalPlace& place = plans[g].places[s - group.first];
        if (sink) set.channels[s].values.resize(static_cast<std::size_t>(n * place.spf));
        convert_stretch(first.format, bytes, n, place,
                        set.channels[s].values.data() + at * place.spf);
      }
    }
    if (sink) (*sink)(set, frame0, frames);
  }
}

// Each file opened once, when its first signal is decoded, and kept in `streams`.
std::function<ByteStream&(const std::string&)> file_streams(
    const std::string& header_path, const std::filesystem::path& folder,
    std::map<std::string, std::unique_ptr<FileStream>>& streams) {
  return [&header_path, folder, &streams](const std::string& name) -> ByteStream& {
    auto [entry, fresh] = streams.try_emplace(name);
    if (fresh) {
      if (name == "~") {
        default_error(kind::unsupported, header_path, "signal file", "~ (no signal file)");
      }
      entry->second = std::make_unique<FileStream>((folder / name).string());
    }
    return *entry->second;
  };
}

}  // namespace

void decode_wfdb_signals(const WfdbHeader& header, const SignalFileBytes& file_bytes,
                         std::string_view where, const std::string& folder, SignalSet& set) {
  std::map<std::string, MemoryStream> streams;
  decode_record(
      header,
      [&](const std::string& name) -> ByteStream& {
        return streams.try_emplace(name, file_bytes(name)).first->second;
      },
      where, folder, set);
}

SignalSet decode_wfdb_signals(const WfdbHeader& header, const SignalFileBytes& file_bytes,
                              std::string_view where, const std::string& folder) {
  SignalSet set;
  decode_wfdb_signals(header, file_bytes, where, folder, set);
  return set;
}

namespace {

// The record its header names, its signal files read as streams; each stretch handed to `sink`
// when there is one.
void read_record_files(const std::string& header_path, const StretchSink* sink, SignalSet& set) {
  std::string text;
  platform::read_existing_file(header_path, text, header_path);
  const WfdbHeader header = parse_wfdb_header(text, header_path);
  const std::filesystem::path folder = std::filesystem::path(header_path).parent_path();
  std::map<std::string, std::unique_ptr<FileStream>> streams;
  decode_record(header, file_streams(header_path, folder, streams), header_path, folder.string(),
                set, sink);
}

}  // namespace

void read_wfdb_record(const std::string& header_path, SignalSet& set) {
  read_record_files(header_path, nullptr, set);
}

void read_wfdb_record(const std::string& header_path, const StretchSink& sink, SignalSet& set) {
  read_record_files(header_path, &sink, set);
}

SignalSet read_wfdb_record(const std::string& header_path) {
  SignalSet set;
  read_wfdb_record(header_path, set);
  return set;
}

}  // namespace emap::formats

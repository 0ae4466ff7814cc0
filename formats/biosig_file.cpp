// read_biosig_file: sopen, the channels taken, the samples with physical scaling, the events
// decode_records_directly: the data records of EDF and BDF files, without sread
// decode_gdf_directly: the data records of GDF files, a stretch at a time, without sread
// check_edf_header: EDF and BDF files shorter than their headers say, before libbiosig reads them;
// an EDF+ start date given as unknown
// check_scp_file: SCP-ECG files whose sections reach past their end, before libbiosig reads them
// check_gdf_header: GDF headers too small for their channels or longer than the file
// check_aecg_file: HL7 aECG sample lists holding other than whole numbers
// write_biosig_file: a header built channel by channel, swrite, the events on sclose
// gdf_time_of, start_time_of: start times between libbiosig's day fractions and the calendar
#include "formats/biosig_file.hpp"

#include "formats/edf_writer.hpp"

#include <biosig.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "formats/edf_writer.hpp"
#include "platform/error.hpp"
#include "platform/files.hpp"

namespace emap::formats {

namespace {

using platform::default_error;

struct HeaderCloser {
  void operator()(HDRTYPE* header) const {
    sclose(header);
    destructHDR(header);
  }
};
using Header = std::unique_ptr<HDRTYPE, HeaderCloser>;

// libbiosig keeps state of its own between calls, and two files opened at once by two threads
// corrupt its heap: every use, from sopen to sclose, holds this lock.
std::mutex library_lock;

// libbiosig counts time in days since year 0 as a 32.32 fixed-point number.
constexpr double days_to_unix_epoch = 719529.0;
constexpr double fixed_point_day = 4294967296.0;  // 2^32

StartTime start_time_of(gdf_time time) {
  StartTime start;
  if (time == 0) return start;
  // Rounded to the second: the fixed-point day does not hold whole seconds exactly.
  const double seconds =
      std::round((static_cast<double>(time) / fixed_point_day - days_to_unix_epoch) * 86400.0);
  if (!(std::abs(seconds) < 1e12)) return start;
  const auto unix_time = static_cast<std::time_t>(seconds);
  std::tm calendar{};
  if (gmtime_r(&unix_time, &calendar) == nullptr) return start;
  start.known = true;
  start.year = calendar.tm_year + 1900;
  start.month = calendar.tm_mon + 1;
  start.day = calendar.tm_mday;
  start.hour = calendar.tm_hour;
  start.minute = calendar.tm_min;
  start.second = calendar.tm_sec;
  return start;
}

// A millisecond past the second, so that a writer that truncates keeps the second.
gdf_time gdf_time_of(const StartTime& start) {
  std::tm calendar{};
  calendar.tm_year = start.year - 1900;
  calendar.tm_mon = start.month - 1;
  calendar.tm_mday = start.day;
  calendar.tm_hour = start.hour;
  calendar.tm_min = start.minute;
  calendar.tm_sec = static_cast<int>(start.second);
  const double seconds = static_cast<double>(timegm(&calendar)) + 0.001;
  return static_cast<gdf_time>((seconds / 86400.0 + days_to_unix_epoch) * fixed_point_day);
}

// A whole number of at most `width` characters at `at`, blanks around it allowed; -1 otherwise.
std::int64_t header_integer(std::string_view header, std::size_t at, std::size_t width) {
  if (at + width > header.size()) return -1;
  std::string_view field = header.substr(at, width);
  while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
  while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
  std::int64_t value = -1;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  return field.empty() || error != std::errc() || end != field.data() + field.size() ? -1 : value;
}

// Where an EDF+D or BDF+D file's annotation signal lies in each data record: its first
// time-keeping annotation gives the record's start, the records being discontinuous. Empty for
// any other file.
struct RecordClock {
  std::uint64_t offset = 0, length = 0;  // bytes within a data record
};

std::optional<RecordClock> record_clock(std::string_view header, int width) {
  if (header.size() < 256 || header.compare(192, 5, width == 2 ? "EDF+D" : "BDF+D") != 0) {
    return std::nullopt;
  }
  const std::int64_t signals = header_integer(header, 252, 4);
  if (signals <= 0 || header.size() < static_cast<std::size_t>(256 * (signals + 1))) {
    return std::nullopt;
  }
  std::uint64_t offset = 0;
  for (std::int64_t k = 0; k < signals; ++k) {
    std::string_view label = header.substr(static_cast<std::size_t>(256 + k * 16), 16);
    while (!label.empty() && label.back() == ' ') label.remove_suffix(1);
    const std::int64_t samples =
        header_integer(header, static_cast<std::size_t>(256 + signals * 216 + k * 8), 8);
    if (samples < 0) return std::nullopt;
    const auto bytes = static_cast<std::uint64_t>(samples) * static_cast<std::uint64_t>(width);
    if (label == (width == 2 ? "EDF Annotations" : "BDF Annotations")) {
      return RecordClock{offset, bytes};
    }
    offset += bytes;
  }
  return std::nullopt;
}

// The start of a data record in seconds from the file's start: the onset ("+12.5") that opens
// its annotation signal.
constexpr double longest_recording_s = 14 * 86400.0;

std::optional<double> record_onset(const unsigned char* bytes, std::uint64_t length) {
  std::string text;
  for (std::uint64_t k = 0; k < length && bytes[k] != 0x14 && bytes[k] != 0x15; ++k) {
    text += static_cast<char>(bytes[k]);
  }
  if (text.size() < 2 || (text[0] != '+' && text[0] != '-')) return std::nullopt;
  double seconds = 0.0;
  const auto [end, error] = std::from_chars(text.data() + 1, text.data() + text.size(), seconds);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(seconds)) {
    return std::nullopt;
  }
  return text[0] == '-' ? -seconds : seconds;
}

// The first sample of data record `r` (0-based) that starts `onset` s into the file, the first
// at `first` s, `written` samples having come before it; refused when it starts before the end
// of the one before or too late to be a gap.
std::uint64_t record_start(double onset, double first, double rate_hz, std::uint64_t written,
                           std::uint64_t r, const std::string& path) {
  double at = std::round((onset - first) * rate_hz);
  // Onsets written with a rounded decimal may miss the sample by one either way.
  if (std::abs(at - static_cast<double>(written)) <= 1.0) at = static_cast<double>(written);
  // Beyond the longest ambulatory recordings a start is a fault, not a gap to fill.
  const bool too_late = onset - first > longest_recording_s;
  if (at < static_cast<double>(written) || too_late) {
    char found[112];
    std::snprintf(
        found, sizeof found, "it starts at %.6g s, %s", onset,
        too_late ? "more than 14 days after the first record" : "before the end of the one before");
    default_error(kind::inconsistent, path, "data record " + std::to_string(r + 1), found);
  }
  return static_cast<std::uint64_t>(at);
}

// The onset of every data record of an EDF+D or BDF+D file whose records libbiosig decodes;
// empty for any other file.
std::vector<double> record_onsets(HDRTYPE* header, int width, const std::string& path) {
  platform::InputFile file;
  std::string reason;
  if (const platform::ReadResult opened = file.open(path, reason);
      opened != platform::ReadResult::ok) {
    platform::raise_read_failure(opened, path, reason);
  }
  std::vector<unsigned char> bytes;
  const auto read_exactly = [&](std::uint64_t length) {
    bytes.resize(static_cast<std::size_t>(length));
    for (std::uint64_t have = 0; have < length;) {
      const long got = file.read(reinterpret_cast<char*>(bytes.data()) + have,
                                 static_cast<std::size_t>(length - have), reason);
      if (got <= 0) {
        default_error(platform::kind::end_of_file, path, "",
                      got < 0 ? reason : "the file ended while it was read");
      }
      have += static_cast<std::uint64_t>(got);
    }
  };
  read_exactly(header->HeadLen);
  const std::optional<RecordClock> clock = record_clock(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), width);
  const std::uint64_t record_bytes = header->AS.bpb;
  if (!clock || header->NRec <= 0 || clock->offset + clock->length > record_bytes) return {};
  std::vector<double> onsets;
  for (std::int64_t r = 0; r < header->NRec; ++r) {
    read_exactly(record_bytes);
    const std::optional<double> onset = record_onset(bytes.data() + clock->offset, clock->length);
    if (!onset) {
      default_error(kind::inconsistent, path, "data record " + std::to_string(r + 1),
                    "no start time opens its annotations");
    }
    onsets.push_back(*onset);
  }
  return onsets;
}

// Where the data records of a discontinuous file were put: each record's first sample, records
// of `per_record` samples. Empty for a file whose records follow one another.
struct RecordPlaces {
  std::uint64_t per_record = 0;
  std::vector<std::uint64_t> starts;
};

// EDF and BDF data records decoded straight from the file: every taken channel 16-bit (EDF) or
// 24-bit (BDF) little-endian integers at the file's one rate, the file uncompressed. Each value
// becomes Cal x d + Off as libbiosig scales it (its overflow detection, off by default, is left to
// sread). Returns false for any other file, which sread reads; a file shorter than its records is
// an "end of file during read".
bool decode_records_directly(HDRTYPE* header, const std::vector<CHANNEL_TYPE*>& taken,
                             const std::string& path, SignalSet& set, const StretchSink* sink,
                             RecordPlaces& places) {
  const FileFormat type = biosig_get_filetype(header);
  const int width = type == EDF ? 2 : type == BDF ? 3 : 0;
  const std::uint16_t data_type = type == EDF ? 3 : 255 + 24;
  if (width == 0 || header->FILE.COMPRESSION != 0 || header->NRec <= 0 || header->SPR == 0 ||
      header->AS.bpb == 0 || header->FLAG.UCAL != 0 || header->FLAG.ROW_BASED_CHANNELS != 0 ||
      header->FLAG.OVERFLOWDETECTION != 0) {
    return false;
  }
  for (const CHANNEL_TYPE* channel : taken) {
    if (channel->GDFTYP != data_type || channel->SPR != header->SPR ||
        std::uint64_t{channel->bi} + std::uint64_t{channel->SPR} * width > header->AS.bpb) {
      return false;
    }
  }
  const auto records = static_cast<std::uint64_t>(header->NRec);
  const std::uint64_t record_bytes = header->AS.bpb;
  platform::InputFile file;
  std::string reason;
  if (const platform::ReadResult opened = file.open(path, reason);
      opened != platform::ReadResult::ok) {
    platform::raise_read_failure(opened, path, reason);
  }
  const std::uint64_t held =
      file.size() > header->HeadLen ? (file.size() - header->HeadLen) / record_bytes : 0;
  if (held < records) {
    default_error(platform::kind::end_of_file, path,
                  "the header gives " + std::to_string(records) + " data records",
                  "the file holds " + std::to_string(held));
  }
  // One record at a time through one buffer, each channel's part appended to its values.
  std::vector<unsigned char> record(std::max<std::uint64_t>(record_bytes, header->HeadLen));
  const auto read_exactly = [&](std::uint64_t length, std::uint64_t at) {
    for (std::uint64_t have = 0; have < length;) {
      const long got = file.read(reinterpret_cast<char*>(record.data()) + have,
                                 static_cast<std::size_t>(length - have), reason);
      if (got <= 0) {
        default_error(platform::kind::end_of_file, path, "byte " + std::to_string(at + have),
                      got < 0 ? reason : "the file ended while it was read");
      }
      have += static_cast<std::uint64_t>(got);
    }
  };
  read_exactly(header->HeadLen, 0);
  const std::uint64_t per_record = header->SPR;
  // With a sink, the values of about 256 KiB of records at a time.
  const std::uint64_t held_records =
      sink ? std::max<std::uint64_t>(1, (std::uint64_t{1} << 18) / record_bytes) : records;
  for (std::size_t c = 0; c < taken.size(); ++c) {
    set.channels[c].values.clear();
    set.channels[c].values.reserve(
        static_cast<std::size_t>(std::min(records, held_records) * per_record));
  }
  // An EDF+D or BDF+D file's records stand at the times their annotation signal gives; the time
  // between two of them holds no samples and is filled with non-numbers, as a lead off is.
  std::optional<RecordClock> clock = record_clock(
      std::string_view(reinterpret_cast<const char*>(record.data()), header->HeadLen), width);
  if (clock && clock->offset + clock->length > record_bytes) clock.reset();
  std::optional<double> first_onset;
  const std::uint64_t stretch_samples = held_records * per_record;
  std::uint64_t handed = 0, written = 0;  // samples of each channel handed on, and read
  const auto hand_on = [&](bool last) {
    const std::size_t in_hand = set.channels[0].values.size();
    if (sink == nullptr || in_hand == 0 || (!last && in_hand < stretch_samples)) return;
    (*sink)(set, static_cast<std::int64_t>(handed),
            static_cast<std::int64_t>(records * per_record));
    handed += in_hand;
    // The last stretch stays in the set, as a whole read leaves the record there.
    if (last) return;
    for (std::size_t c = 0; c < taken.size(); ++c) set.channels[c].values.clear();
  };
  const auto fill_gap = [&](std::uint64_t samples) {
    while (samples > 0) {
      const std::size_t in_hand = set.channels[0].values.size();
      const std::uint64_t n =
          sink ? std::min(samples,
                          stretch_samples - std::min<std::uint64_t>(in_hand, stretch_samples))
               : samples;
      for (std::size_t c = 0; c < taken.size(); ++c) {
        set.channels[c].values.insert(set.channels[c].values.end(), static_cast<std::size_t>(n),
                                      std::numeric_limits<double>::quiet_NaN());
      }
      samples -= n;
      written += n;
      hand_on(false);
    }
  };
  std::vector<double> part(static_cast<std::size_t>(per_record));
  for (std::uint64_t r = 0; r < records; ++r) {
    hand_on(false);
    read_exactly(record_bytes, header->HeadLen + r * record_bytes);
    if (clock) {
      const std::optional<double> onset =
          record_onset(record.data() + clock->offset, clock->length);
      if (!onset) {
        default_error(kind::inconsistent, path, "data record " + std::to_string(r + 1),
                      "no start time opens its annotations");
      }
      if (!first_onset) first_onset = onset;
      const std::uint64_t at = record_start(*onset, *first_onset, set.rate_hz, written, r, path);
      fill_gap(at - written);
      places.per_record = per_record;
      places.starts.push_back(at);
    }
    for (std::size_t c = 0; c < taken.size(); ++c) {
      const CHANNEL_TYPE& channel = *taken[c];
      const double cal = channel.Cal, off = channel.Off;
      const unsigned char* p = record.data() + channel.bi;
      double* out = part.data();
      if (width == 2) {
        for (std::uint64_t k = 0; k < per_record; ++k, p += 2) {
          const double d =
              static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
          *out++ = d * cal + off;
        }
      } else {
        for (std::uint64_t k = 0; k < per_record; ++k, p += 3) {
          const std::int32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
          const double d = v >= (1 << 23) ? v - (1 << 24) : v;
          *out++ = d * cal + off;
        }
      }
      set.channels[c].values.insert(set.channels[c].values.end(), part.begin(), part.end());
    }
    written += per_record;
  }
  hand_on(true);
  return true;
}

// GDF data records decoded straight from the file: every taken channel of one sample count a
// record, stored uncompressed as 32-bit little-endian integers (as the program's own writer
// stores them), each value Cal x d + Off as libbiosig scales it, or not a number at either end
// of the digital range where libbiosig's overflow detection is on (as it is for GDF). The
// samples come a stretch at a time, each channel's part of a stretch read where it lies in its
// records, so that a long file (which may be one data record holding everything) is never held
// whole; libbiosig's sread holds the whole file's records twice over. Returns false for any
// other file, which sread reads; a file shorter than its records is an "end of file during
// read".
bool decode_gdf_directly(HDRTYPE* header, const std::vector<CHANNEL_TYPE*>& taken,
                         const std::string& path, SignalSet& set, const StretchSink* sink) {
  if (biosig_get_filetype(header) != GDF || header->FILE.COMPRESSION != 0 || header->NRec <= 0 ||
      header->SPR == 0 || header->AS.bpb == 0 || header->FLAG.UCAL != 0 ||
      header->FLAG.ROW_BASED_CHANNELS != 0) {
    return false;
  }
  constexpr std::uint64_t width = 4;
  for (const CHANNEL_TYPE* channel : taken) {
    if (channel->GDFTYP != 5 || channel->SPR != header->SPR ||
        std::uint64_t{channel->bi} + std::uint64_t{channel->SPR} * width > header->AS.bpb) {
      return false;
    }
  }
  const auto records = static_cast<std::uint64_t>(header->NRec);
  const std::uint64_t record_bytes = header->AS.bpb, per_record = header->SPR;
  std::error_code error;
  const std::uint64_t size = std::filesystem::file_size(path, error);
  const std::uint64_t held =
      !error && size > header->HeadLen ? (size - header->HeadLen) / record_bytes : 0;
  if (held < records) {
    default_error(platform::kind::end_of_file, path,
                  "the header gives " + std::to_string(records) + " data records",
                  "the file holds " + std::to_string(held));
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) default_error(kind::unsupported, path, "", "the file does not open");
  const bool overflows = header->FLAG.OVERFLOWDETECTION != 0;
  const std::uint64_t total = records * per_record;
  // With a sink, 64 Ki samples of every channel at a time.
  const std::uint64_t stretch = sink ? std::uint64_t{1} << 16 : total;
  std::vector<unsigned char> bytes;
  for (std::uint64_t first = 0; first < total; first += stretch) {
    const std::uint64_t n = std::min(stretch, total - first);
    for (std::size_t c = 0; c < taken.size(); ++c) {
      const CHANNEL_TYPE& channel = *taken[c];
      const double cal = channel.Cal, off = channel.Off;
      const double low = channel.DigMin, high = channel.DigMax;
      std::vector<double>& values = set.channels[c].values;
      values.resize(static_cast<std::size_t>(n));
      // The stretch's samples of this channel, record by record.
      for (std::uint64_t done = 0; done < n;) {
        const std::uint64_t r = (first + done) / per_record, k = (first + done) % per_record;
        const std::uint64_t count = std::min(per_record - k, n - done);
        const std::uint64_t at = header->HeadLen + r * record_bytes + channel.bi + k * width;
        bytes.resize(static_cast<std::size_t>(count * width));
        file.seekg(static_cast<std::streamoff>(at));
        file.read(reinterpret_cast<char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        if (!file) {
          default_error(platform::kind::end_of_file, path, "byte " + std::to_string(at),
                        "the file ended while it was read");
        }
        const unsigned char* p = bytes.data();
        double* out = values.data() + done;
        for (std::uint64_t i = 0; i < count; ++i, p += width) {
          const double d = static_cast<std::int32_t>(
              static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
              (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
          *out++ = overflows && (d <= low || d >= high) ? std::numeric_limits<double>::quiet_NaN()
                                                        : d * cal + off;
        }
        done += count;
      }
    }
    if (sink) (*sink)(set, static_cast<std::int64_t>(first), static_cast<std::int64_t>(total));
  }
  return true;
}

// What the fixed header of an EDF or BDF file says beyond libbiosig's reading of it.
struct EdfHeaderFacts {
  bool start_unknown = false;  // EDF+'s recording field "Startdate X": the date is not known
};

// An EDF or BDF file shorter than the data records its header promises, or whose header is too
// small for the signals it names, is refused before libbiosig opens it: libbiosig's reader of
// EDF+ annotations reads past the end of a cut record, and its header reader past the end of
// the header. Other files, and headers whose fields do not read as numbers, are left to libbiosig.
EdfHeaderFacts check_edf_header(const std::string& path) {
  EdfHeaderFacts facts;
  std::string header, reason;
  if (platform::read_file(path, header, reason, 256) != platform::ReadResult::ok ||
      header.size() < 256) {
    return facts;
  }
  const bool edf = header.compare(0, 8, "0       ") == 0;
  const bool bdf = header.compare(0, 8, std::string("\xFF") + "BIOSEMI") == 0;
  facts.start_unknown = (edf || bdf) && header.compare(88, 12, "Startdate X ") == 0;
  const std::int64_t header_bytes = header_integer(header, 184, 8);
  const std::int64_t records = header_integer(header, 236, 8);
  const std::int64_t signals = header_integer(header, 252, 4);
  if ((!edf && !bdf) || header_bytes < 0 || signals <= 0) return facts;
  // libbiosig takes the fields of as many signals as the header names from a header of the size
  // it gives, and reads past its end when the size is too small for them.
  if (header_bytes < 256 * (signals + 1)) {
    default_error(kind::inconsistent, path, "header size (bytes 185 to 192)",
                  std::to_string(header_bytes) + " bytes, too few for the " +
                      std::to_string(signals) + " signals it names (" +
                      std::to_string(256 * (signals + 1)) + ")");
  }
  if (records <= 0) return facts;
  const auto signal_bytes = static_cast<std::size_t>(256 * signals);
  if (platform::read_file(path, header, reason, 256 + signal_bytes) != platform::ReadResult::ok ||
      header.size() < 256 + signal_bytes) {
    return facts;
  }
  std::int64_t record_samples = 0;
  for (std::int64_t k = 0; k < signals; ++k) {
    const std::int64_t samples =
        header_integer(header, static_cast<std::size_t>(256 + signals * 216 + k * 8), 8);
    if (samples < 0) return facts;
    record_samples += samples;
  }
  const std::int64_t record_bytes = record_samples * (edf ? 2 : 3);
  std::error_code error;
  const auto size = static_cast<std::int64_t>(std::filesystem::file_size(path, error));
  if (error || record_bytes <= 0) return facts;
  const std::int64_t held = size > header_bytes ? (size - header_bytes) / record_bytes : 0;
  if (held < records) {
    default_error(platform::kind::end_of_file, path,
                  "the header gives " + std::to_string(records) + " data records",
                  "the file holds " + std::to_string(held));
  }
  return facts;
}

// A little-endian unsigned field of `width` bytes at `at` of `bytes`.
std::uint64_t little_endian(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t k = width; k-- > 0;) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + k]);
  }
  return value;
}

// A GDF file whose header is too small for the channels it names, or longer than the file, is
// refused before libbiosig opens it: libbiosig takes as many channel headers as the fixed header
// names from a header of the size it gives, and reads past its end (and frees what it never
// allocated on closing the file). Version 1 gives the header's length in bytes and the count in
// 4 bytes, later versions in 256-byte blocks and 2 bytes.
void check_gdf_header(const std::string& path, std::uint64_t size) {
  std::string header, reason;
  if (platform::read_file(path, header, reason, 256) != platform::ReadResult::ok ||
      header.size() < 256 || header.compare(0, 4, "GDF ") != 0 || header[4] < '1' ||
      header[4] > '9') {
    return;
  }
  const bool first_version = header[4] == '1';
  const std::uint64_t header_bytes =
      first_version ? little_endian(header, 184, 8) : 256 * little_endian(header, 184, 2);
  const std::uint64_t channels = little_endian(header, 252, first_version ? 4 : 2);
  if (header_bytes < 256 * (channels + 1)) {
    default_error(
        kind::inconsistent, path,
        first_version ? "header length (bytes 185 to 192)" : "header length (bytes 185 to 186)",
        std::to_string(header_bytes) + " bytes, too few for the " + std::to_string(channels) +
            " channels it names (" + std::to_string(256 * (channels + 1)) + ")");
  }
  if (header_bytes > size) {
    default_error(platform::kind::end_of_file, path,
                  "the header gives " + std::to_string(header_bytes) + " bytes",
                  "the file holds " + std::to_string(size));
  }
}

// The fields of sections 2 (Huffman tables), 3 (leads) and 6 (rhythm data) that libbiosig takes
// as given: counts of tables, leads and bytes that reach past their section's end, a lead
// ending before it starts, a sampling interval of 0 (it divides by it). `bodies` holds each
// section whole from its header on; an empty one is a section the file does not hold.
void check_scp_sections(const std::string& path, const std::string (&bodies)[7],
                        const std::string (&places)[7]) {
  constexpr std::size_t data = 16;  // a section's data follows its header
  const auto past_end = [&](int id, const std::string& what) {
    default_error(kind::inconsistent, path, places[id], what + " reach past the section's end");
  };
  if (const std::string& tables = bodies[2]; !tables.empty()) {
    if (tables.size() < data + 2) past_end(2, "its fields");
    const std::uint64_t count = little_endian(tables, data, 2);
    // 19999 tables: the file uses the default table, given by no field.
    std::size_t at = data + 2;
    for (std::uint64_t t = 0; count != 19999 && t < count; ++t) {
      if (at + 2 > tables.size()) past_end(2, std::to_string(count) + " Huffman tables");
      const std::uint64_t codes = little_endian(tables, at, 2);
      if (codes == 0) {
        default_error(kind::inconsistent, path, places[2],
                      "Huffman table " + std::to_string(t + 1) + " holds no codes");
      }
      at += 2 + 9 * static_cast<std::size_t>(codes);
      if (at > tables.size()) past_end(2, std::to_string(count) + " Huffman tables");
    }
  }
  std::uint64_t leads = 0;
  if (const std::string& section = bodies[3]; !section.empty()) {
    if (section.size() < data + 2) past_end(3, "its fields");
    leads = static_cast<unsigned char>(section[data]);
    if (data + 2 + 9 * leads > section.size()) past_end(3, std::to_string(leads) + " leads");
    for (std::uint64_t k = 0; k < leads; ++k) {
      const auto at = static_cast<std::size_t>(data + 2 + 9 * k);
      const std::uint64_t first = little_endian(section, at, 4);
      const std::uint64_t last = little_endian(section, at + 4, 4);
      if (first == 0 || last < first) {
        default_error(kind::inconsistent, path, places[3] + ", lead " + std::to_string(k + 1),
                      "samples " + std::to_string(first) + " to " + std::to_string(last));
      }
    }
  }
  if (const std::string& rhythm = bodies[6]; !rhythm.empty()) {
    if (rhythm.size() < data + 6 + 2 * leads) past_end(6, "its fields");
    if (little_endian(rhythm, data + 2, 2) == 0) {
      default_error(kind::inconsistent, path, places[6], "a sampling interval of 0");
    }
    std::uint64_t bytes = 0;
    for (std::uint64_t k = 0; k < leads; ++k) {
      bytes += little_endian(rhythm, static_cast<std::size_t>(data + 6 + 2 * k), 2);
    }
    if (data + 6 + 2 * leads + bytes > rhythm.size()) {
      past_end(6, "the " + std::to_string(leads) + " leads' " + std::to_string(bytes) + " bytes");
    }
  }
}

// An SCP-ECG file whose sections do not lie within it is refused before libbiosig opens it:
// libbiosig takes the pointer section's places and lengths, and the sections' own, as given and
// reads past the end of a cut file (and divides by the zeros it finds there). A file is taken
// for SCP-ECG when its first section is section 0, marked "SCPECG" or pointing to itself at
// byte 7 as its first entry; others are left to libbiosig.
void check_scp_file(const std::string& path, std::uint64_t size) {
  // The record: CRC (2 bytes), the record's length (4); then section 0: CRC (2), id (2),
  // length (4), versions and a reserved field (8); then a pointer of 10 bytes for each section:
  // id (2), length (4), index (4, the section's first byte counted from 1).
  constexpr std::size_t section_header = 16, pointer_bytes = 10, first_pointer = 22;
  std::string head, reason;
  if (platform::read_file(path, head, reason, first_pointer + pointer_bytes) !=
          platform::ReadResult::ok ||
      head.size() < first_pointer + pointer_bytes || little_endian(head, 8, 2) != 0) {
    return;
  }
  const bool marked = head.compare(16, 6, "SCPECG") == 0;
  const bool self_pointing =
      little_endian(head, first_pointer, 2) == 0 && little_endian(head, first_pointer + 6, 4) == 7;
  if (!marked && !self_pointing) return;
  const std::uint64_t pointers_length = little_endian(head, 10, 4);
  const auto section_place = [](std::uint64_t id, std::uint64_t first, std::uint64_t length) {
    return "section " + std::to_string(id) + " (bytes " + std::to_string(first) + " to " +
           std::to_string(first + length - 1) + ")";
  };
  if (pointers_length < section_header || 6 + pointers_length > size) {
    if (pointers_length < section_header) {
      default_error(kind::inconsistent, path, "section 0, length (bytes 11 to 14)",
                    std::to_string(pointers_length) + " bytes, less than its header");
    }
    default_error(platform::kind::end_of_file, path, section_place(0, 7, pointers_length),
                  "the file holds " + std::to_string(size) + " bytes");
  }
  std::string pointers;
  if (platform::read_file(path, pointers, reason, static_cast<std::size_t>(6 + pointers_length)) !=
          platform::ReadResult::ok ||
      pointers.size() < 6 + pointers_length) {
    default_error(platform::kind::end_of_file, path, section_place(0, 7, pointers_length),
                  "the file ended while it was read");
  }
  std::ifstream file(path, std::ios::binary);
  // Sections 2, 3 and 6 whole, and their places for a report.
  std::string bodies[7], places[7];
  const std::uint64_t count = (pointers_length - section_header) / pointer_bytes;
  for (std::uint64_t k = 0; k < count; ++k) {
    const auto at = static_cast<std::size_t>(first_pointer + k * pointer_bytes);
    const std::uint64_t id = little_endian(pointers, at, 2);
    const std::uint64_t length = little_endian(pointers, at + 2, 4);
    const std::uint64_t index = little_endian(pointers, at + 6, 4);
    if (length == 0) continue;  // a section the file does not hold
    const std::string entry =
        "section 0, pointer " + std::to_string(k + 1) + " (section " + std::to_string(id) + ")";
    if (length < section_header || index == 0) {
      default_error(kind::inconsistent, path, entry,
                    index == 0 ? "a length of " + std::to_string(length) + " bytes at byte 0"
                               : std::to_string(length) + " bytes, less than a section's header");
    }
    if (index - 1 + length > size) {
      default_error(platform::kind::end_of_file, path, section_place(id, index, length),
                    "the file holds " + std::to_string(size) + " bytes");
    }
    // The section's own header names it and gives its length: a pointer to another place, or
    // a length of its own, is a damaged file, whose sections libbiosig would read as other ones.
    char own[8] = {};
    file.seekg(static_cast<std::streamoff>(index - 1));
    file.read(own, sizeof own);
    if (!file) {
      default_error(platform::kind::end_of_file, path, section_place(id, index, length),
                    "the file ended while it was read");
    }
    const std::string_view header(own, sizeof own);
    const std::uint64_t own_id = little_endian(header, 2, 2);
    const std::uint64_t own_length = little_endian(header, 4, 4);
    if (own_id != id || own_length != length) {
      default_error(kind::inconsistent, path, section_place(id, index, length),
                    own_id != id ? "the section there is section " + std::to_string(own_id)
                                 : "its header gives " + std::to_string(own_length) + " bytes");
    }
    if (id == 2 || id == 3 || id == 6) {
      std::string& body = bodies[id];
      body.resize(static_cast<std::size_t>(length));
      file.seekg(static_cast<std::streamoff>(index - 1));
      file.read(body.data(), static_cast<std::streamsize>(length));
      if (!file) {
        default_error(platform::kind::end_of_file, path, section_place(id, index, length),
                      "the file ended while it was read");
      }
      places[id] = section_place(id, index, length);
    }
  }
  check_scp_sections(path, bodies, places);
  const std::uint64_t record_length = little_endian(head, 2, 4);
  if (record_length > size) {
    default_error(
        platform::kind::end_of_file, path,
        "the record's length (bytes 3 to 6) gives " + std::to_string(record_length) + " bytes",
        "the file holds " + std::to_string(size));
  }
}

// An HL7 aECG file whose sample lists hold something other than whole numbers is refused before
// libbiosig reads it: libbiosig's reading of a list does not get past such a character and takes
// memory until the program fails. A file is taken for aECG when it is XML holding an
// AnnotatedECG element; others are left to libbiosig.
void check_aecg_file(const std::string& path) {
  std::string text, reason;
  if (platform::read_file(path, text, reason, 4096) != platform::ReadResult::ok) return;
  const std::size_t first = text.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
  if (first == std::string::npos || text[first] != '<' ||
      text.find("<AnnotatedECG") == std::string::npos) {
    return;
  }
  if (platform::read_file(path, text, reason) != platform::ReadResult::ok) return;
  // Each sequence's scaling (origin and scale of a sample list, the increment of a time list),
  // which libbiosig takes without looking whether the file gives it.
  const auto element_given = [&](std::string_view name, std::size_t from, std::size_t to) {
    const std::size_t at = text.find("<" + std::string(name), from);
    if (at >= to) return false;
    const std::size_t end = text.find('>', at);
    if (end >= to) return false;
    const std::string_view tag(text.data() + at, end - at);
    return tag.find(" value=\"") != std::string_view::npos &&
           tag.find(" unit=\"") != std::string_view::npos;
  };
  // The recording's own id (the first one) and its subject's: libbiosig copies their root and
  // extension without looking whether the file gives them.
  const auto attribute_given = [&](std::size_t from, std::size_t to, std::string_view attribute) {
    const std::size_t at = text.find("<id", from);
    if (at >= to) return true;  // no id there: the recording's is looked for below
    const std::size_t end = text.find('>', at);
    return end < to &&
           std::string_view(text.data() + at, end - at).find(attribute) != std::string_view::npos;
  };
  const std::size_t recording_id = text.find("<id");
  if (recording_id == std::string::npos ||
      !attribute_given(recording_id, text.size(), " root=\"")) {
    default_error(kind::inconsistent, path, "the recording's id",
                  recording_id == std::string::npos ? "no id element" : "no root attribute");
  }
  if (const std::size_t subject = text.find("<trialSubject"); subject != std::string::npos) {
    const std::size_t subject_end = text.find("</trialSubject>", subject);
    if (!attribute_given(subject, std::min(subject_end, text.size()), " extension=\"")) {
      default_error(kind::inconsistent, path, "the trial subject's id", "no extension attribute");
    }
  }
  std::size_t sequences = 0;
  for (std::size_t at = text.find("<sequence "); at != std::string::npos;
       at = text.find("<sequence ", at)) {
    const std::size_t end = text.find("</sequence>", at);
    if (end == std::string::npos) break;
    ++sequences;
    const std::string_view body(text.data() + at, end - at);
    const char* missing = nullptr;
    if (body.find("\"SLIST_PQ\"") != std::string_view::npos) {
      if (!element_given("origin ", at, end)) missing = "origin";
      if (!element_given("scale ", at, end)) missing = "scale";
    } else if (body.find("\"GLIST_TS\"") != std::string_view::npos &&
               !element_given("increment ", at, end)) {
      missing = "increment";
    }
    if (missing != nullptr) {
      default_error(kind::inconsistent, path, "sequence " + std::to_string(sequences),
                    std::string("no ") + missing + " with a value and a unit");
    }
    at = end;
  }
  std::size_t lists = 0;
  for (std::size_t at = text.find("<digits"); at != std::string::npos;
       at = text.find("<digits", at)) {
    const std::size_t open_end = text.find('>', at);
    const std::size_t close = text.find("</digits>", at);
    if (open_end == std::string::npos || close == std::string::npos) return;
    ++lists;
    const std::size_t bad = text.find_first_not_of("0123456789+- \t\r\n", open_end + 1);
    if (bad < close) {
      default_error(platform::kind::conversion, path,
                    "sample list " + std::to_string(lists) + ", byte " + std::to_string(bad + 1),
                    text.substr(bad, std::min<std::size_t>(close - bad, 16)));
    }
    at = close;
  }
}

bool readable_type(FileFormat type) {
  return type == EDF || type == BDF || type == GDF || type == GDF1 || type == HL7aECG ||
         type == SCP_ECG;
}

// read_biosig_file, whole or to `sink`, into `set`.
void read_biosig(const std::string& path, BiosigDecoding decoding, const StretchSink* sink,
                 SignalSet& set) {
  // A file that is missing, not a regular file or not readable is reported as every other
  // reader reports it, before libbiosig, which calls them all a file it cannot open.
  {
    platform::InputFile file;
    std::string reason;
    if (const platform::ReadResult opened = file.open(path, reason);
        opened != platform::ReadResult::ok) {
      platform::raise_read_failure(opened, path, reason);
    }
    check_scp_file(path, file.size());
    check_gdf_header(path, file.size());
    check_aecg_file(path);
  }
  const EdfHeaderFacts facts = check_edf_header(path);
  const std::lock_guard<std::mutex> hold(library_lock);
  Header header(sopen(path.c_str(), "r", nullptr));
  if (header == nullptr) default_error(kind::unsupported, path, "", "the file does not open");
  if (header->AS.B4C_ERRNUM != 0) {
    const char* message = biosig_get_errormsg(header.get());
    default_error(kind::unsupported, path, "", message != nullptr ? message : "unreadable");
  }
  if (!readable_type(biosig_get_filetype(header.get()))) {
    default_error(kind::unsupported, path, "", "not an EDF, BDF, GDF, HL7 aECG or SCP-ECG file");
  }

  set = SignalSet{};
  set.source = path;
  set.rate_hz = biosig_get_samplerate(header.get());
  if (!facts.start_unknown) set.start = start_time_of(biosig_get_startdatetime_gdf(header.get()));
  const long count = biosig_get_number_of_channels(header.get());
  std::vector<CHANNEL_TYPE*> taken;
  for (long c = 0; c < count; ++c) {
    CHANNEL_TYPE* channel = biosig_get_channel(header.get(), static_cast<int>(c));
    // Annotation and time channels are switched off; every other one is read.
    if (channel->OnOff != 1) {
      channel->OnOff = 0;
      continue;
    }
    taken.push_back(channel);
  }
  if (taken.empty()) default_error(kind::empty, path, "", "no signal channels");
  if (!(set.rate_hz > 0.0) || !std::isfinite(set.rate_hz)) {
    default_error(kind::inconsistent, path, "sampling rate", std::to_string(set.rate_hz));
  }

  biosig_reset_flag(header.get(), BIOSIG_FLAG_UCAL);  // physical values
  set.channels.resize(taken.size());
  // Each channel's label, unit, rate and step; known before the samples are read, for a sink,
  // and taken again after, as libbiosig's reading leaves them.
  const auto describe_channels = [&] {
    for (std::size_t c = 0; c < taken.size(); ++c) {
      Channel& channel = set.channels[c];
      const char* label = biosig_channel_get_label(taken[c]);
      const char* unit = biosig_channel_get_physdim(taken[c]);
      channel.label = label != nullptr ? label : "";
      while (!channel.label.empty() && channel.label.back() == ' ') channel.label.pop_back();
      channel.unit = unit != nullptr ? unit : "";
      // The data block holds every channel at the file's rate.
      channel.rate_hz = set.rate_hz;
      const std::uint16_t type = biosig_channel_get_datatype(taken[c]);
      const bool stores_integers = type != 16 && type != 17 && type != 18;
      // The channel's own scale: libbiosig's accessor computes it again from the channel's ranges
      // and ends the program by an assertion when a damaged header makes the two differ.
      channel.resolution = stores_integers ? std::abs(taken[c]->Cal) : 0.0;
    }
  };
  describe_channels();

  RecordPlaces places;
  if (decoding == BiosigDecoding::library ||
      (!decode_records_directly(header.get(), taken, path, set, sink, places) &&
       !decode_gdf_directly(header.get(), taken, path, set, sink))) {
    const std::size_t records = biosig_get_number_of_records(header.get());
    const std::size_t read = sread(nullptr, 0, records, header.get());
    if (read < records) {
      default_error(platform::kind::end_of_file, path,
                    "the header gives " + std::to_string(records) + " data records",
                    "the file holds " + std::to_string(read));
    }
    biosig_data_type* block = nullptr;
    std::size_t rows = 0, columns = 0;
    if (biosig_get_datablock(header.get(), &block, &rows, &columns) != 0 || block == nullptr ||
        columns != taken.size()) {
      default_error(kind::empty, path, "", "no samples");
    }
    for (std::size_t c = 0; c < taken.size(); ++c) {
      set.channels[c].values.assign(block + c * rows, block + (c + 1) * rows);
    }
    // A discontinuous file's records at their own times, as the direct decoding puts them.
    const FileFormat type = biosig_get_filetype(header.get());
    const std::vector<double> onsets = type == EDF || type == BDF
                                           ? record_onsets(header.get(), type == EDF ? 2 : 3, path)
                                           : std::vector<double>{};
    if (!onsets.empty() && rows % onsets.size() == 0) {
      const std::size_t per_record = rows / onsets.size();
      std::vector<std::uint64_t>& starts = places.starts;
      places.per_record = per_record;
      for (std::size_t r = 0; r < onsets.size(); ++r) {
        starts.push_back(record_start(onsets[r], onsets[0], set.rate_hz,
                                      r == 0 ? 0 : starts.back() + per_record, r, path));
      }
      for (Channel& channel : set.channels) {
        std::vector<double> placed(static_cast<std::size_t>(starts.back()) + per_record,
                                   std::numeric_limits<double>::quiet_NaN());
        for (std::size_t r = 0; r < onsets.size(); ++r) {
          std::copy_n(channel.values.begin() + static_cast<std::ptrdiff_t>(r * per_record),
                      per_record, placed.begin() + static_cast<std::ptrdiff_t>(starts[r]));
        }
        channel.values = std::move(placed);
      }
    }
    if (sink && rows > 0) {
      (*sink)(set, 0, static_cast<std::int64_t>(set.channels[0].values.size()));
    }
  }
  if (set.channels[0].values.empty()) default_error(kind::empty, path, "", "no samples");
  describe_channels();

  const double event_rate = biosig_get_eventtable_samplerate(header.get());
  const double event_scale = event_rate > 0.0 ? set.rate_hz / event_rate : 1.0;
  const std::size_t events = biosig_get_number_of_events(header.get());
  for (std::size_t n = 0; n < events; ++n) {
    std::uint16_t type = 0, channel = 0;
    std::uint32_t position = 0, duration = 0;
    gdf_time stamp = 0;
    const char* description = nullptr;
    if (biosig_get_nth_event(header.get(), n, &type, &position, &channel, &duration, &stamp,
                             &description) != 0) {
      continue;
    }
    std::int64_t sample = std::llround(position * event_scale);
    // libbiosig counts an event's place in the records as they follow one another in the file;
    // it lies in its record where that record was put.
    if (!places.starts.empty() && sample >= 0 && places.per_record > 0) {
      const auto at = static_cast<std::uint64_t>(sample);
      const std::uint64_t r =
          std::min<std::uint64_t>(at / places.per_record, places.starts.size() - 1);
      sample = static_cast<std::int64_t>(places.starts[r] + (at - r * places.per_record));
    }
    set.events.push_back({sample, type, description != nullptr ? description : "", channel});
  }
  std::stable_sort(set.events.begin(), set.events.end(),
                   [](const Event& a, const Event& b) { return a.sample < b.sample; });
}

}  // namespace

SignalSet read_biosig_file(const std::string& path, BiosigDecoding decoding) {
  SignalSet set;
  read_biosig(path, decoding, nullptr, set);
  return set;
}

void read_biosig_file(const std::string& path, const StretchSink& sink, SignalSet& set) {
  read_biosig(path, BiosigDecoding::direct_when_possible, &sink, set);
}

void write_biosig_file(const std::string& path, ExportFormat format, const SignalSet& set) {
  if (format == ExportFormat::edf || format == ExportFormat::bdf) {
    return write_edf_file(path, format == ExportFormat::bdf, set);
  }
  const std::size_t count = set.channels.size();
  const std::size_t samples = count == 0 ? 0 : set.channels[0].values.size();
  if (count == 0 || samples == 0) default_error(kind::empty, path, "", "nothing to write");

  // 32-bit integers, in a range that keeps range x resolution a short decimal number.
  const FileFormat file_type = format == ExportFormat::gdf ? GDF : HL7aECG;
  constexpr std::uint16_t data_type = 5;
  constexpr double digital_max = 1024000000.0;

  const std::lock_guard<std::mutex> hold(library_lock);
  HDRTYPE* raw =
      constructHDR(static_cast<unsigned>(count), static_cast<unsigned>(set.events.size()));
  biosig_set_filetype(raw, file_type);
  biosig_set_samplerate(raw, set.rate_hz);
  raw->SPR = static_cast<std::uint32_t>(samples);
  raw->NRec = 1;
  if (set.start.known) biosig_set_startdatetime_gdf(raw, gdf_time_of(set.start));
  std::vector<double> block(count * samples);
  for (std::size_t c = 0; c < count; ++c) {
    const Channel& source = set.channels[c];
    CHANNEL_TYPE* channel = biosig_get_channel(raw, static_cast<int>(c));
    biosig_channel_set_label(channel, source.label.c_str());
    biosig_channel_set_physdimcode(channel, PhysDimCode("uV"));
    const double physical_max = digital_max * source.resolution;
    biosig_channel_set_scaling(channel, physical_max, -physical_max, digital_max, -digital_max);
    biosig_channel_set_datatype(channel, data_type);
    channel->SPR = static_cast<std::uint32_t>(samples);
    channel->OnOff = 1;
    for (std::size_t i = 0; i < samples; ++i) {
      const double step = std::round(source.values[i] / source.resolution);
      if (!(std::abs(step) <= digital_max)) {
        destructHDR(raw);
        default_error(kind::cannot_write, path,
                      "channel " + std::to_string(c + 1) + " (" + source.label + "), sample " +
                          std::to_string(i + 1),
                      "value outside the format's range: " + std::to_string(source.values[i]));
      }
      block[c * samples + i] = step * source.resolution;
    }
  }
  // libbiosig keeps pointers to the descriptions until the file is closed.
  std::vector<std::string> descriptions;
  descriptions.reserve(set.events.size());
  for (std::size_t n = 0; n < set.events.size(); ++n) {
    const Event& event = set.events[n];
    auto position = static_cast<std::uint32_t>(event.sample);
    std::uint16_t channel = static_cast<std::uint16_t>(event.channel);
    std::uint32_t duration = 0;
    descriptions.push_back(event.text);
    biosig_set_nth_event(raw, n, nullptr, &position, &channel, &duration, nullptr,
                         descriptions.back().data());
  }
  biosig_set_eventtable_samplerate(raw, set.rate_hz);

  Header header(sopen(path.c_str(), "w", raw));
  if (header == nullptr || header->AS.B4C_ERRNUM != 0) {
    const char* message = header != nullptr ? biosig_get_errormsg(header.get()) : nullptr;
    default_error(kind::cannot_write, path, "", message != nullptr ? message : "sopen failed");
  }
  if (swrite(block.data(), 1, header.get()) != 1) {
    default_error(kind::cannot_write, path, "", "the samples were not written");
  }
  header.reset();  // sclose writes the event table
}

}  // namespace emap::formats

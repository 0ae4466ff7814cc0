// microvolts_per_unit: voltage units
// map_channels: source channels in microvolts at 1 kHz, by the lead map
// annotated_beats, window_start_for_beat, marks_from_events: the file's events in the window
// choose_gain_code, fill_recording: raw units, header and samples
#include "formats/recording_conversion.hpp"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <numeric>

#include "formats/resample.hpp"
#include "input/header_reader.hpp"
#include "measure/measure_step.hpp"
#include "platform/error.hpp"

namespace emap::formats {

namespace {

using input::channels;
using input::sample_rows;
using platform::default_error;

std::string lowered(std::string_view text) {
  std::string out;
  for (char ch : text)
    out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(ch))));
  return out;
}

// The first blank-separated word of an event's text: its mnemonic.
std::string_view first_word(std::string_view text) {
  return text.substr(0, text.find(' '));
}

bool is_beat_label(std::string_view text) {
  static constexpr std::string_view beats[] = {"N", "L", "R", "a", "V", "F", "J", "A", "S", "E",
                                               "j", "/", "Q", "B", "e", "n", "x", "f", "r"};
  const std::string_view word = first_word(text);
  return std::find(std::begin(beats), std::end(beats), word) != std::end(beats);
}

enum class Role { none, beat, onset, offset, t_wave, qrs_onset, j_point, t_end, mark_2 };

Role role_of(const Event& event) {
  const std::string name = lowered(event.text);
  if (name == "qrs onset" || name == "qrson" || name == "qrs_onset") return Role::qrs_onset;
  if (name == "j point" || name == "qrs end" || name == "qrsoff" || name == "j_point") {
    return Role::j_point;
  }
  if (name == "t end" || name == "toff" || name == "t_end") return Role::t_end;
  if (name == "mark 2" || name == "r peak") return Role::mark_2;
  const std::string_view word = first_word(event.text);
  if (word == "(") return Role::onset;
  if (word == ")") return Role::offset;
  if (word == "t") return Role::t_wave;
  if (is_beat_label(event.text)) return Role::beat;
  return Role::none;
}

struct TimedRole {
  std::int64_t ms;
  Role role;
};

std::vector<TimedRole> timed_roles(const SignalSet& set) {
  std::vector<TimedRole> roles;
  const double scale = set.rate_hz > 0 ? program_rate_hz / set.rate_hz : 1.0;
  for (const Event& event : set.events) {
    const Role role = role_of(event);
    if (role != Role::none) {
      roles.push_back({std::llround(static_cast<double>(event.sample) * scale), role});
    }
  }
  std::stable_sort(roles.begin(), roles.end(),
                   [](const TimedRole& a, const TimedRole& b) { return a.ms < b.ms; });
  return roles;
}

// How far the source stretch that a window is resampled from reaches beyond the window on each
// side: many times the reach of the resampling filter at any rate it is used for, so that the
// window's values do not depend on where the stretch ends.
constexpr std::int64_t resample_margin_ms = 4000;

// A rate at which a source sample falls on a whole millisecond again and again.
bool whole_hertz(double rate_hz) {
  return rate_hz >= 1.0 && rate_hz <= 1e6 && std::floor(rate_hz) == rate_hz;
}

// The most samples at 1 kHz that a channel is resampled whole to: 37 hours, a gigabyte of values.
constexpr std::size_t longest_whole_resample = std::size_t{1} << 27;

// The first source sample a window's resampling reads, for a channel at a whole `rate` of hertz
// and a window from `first_ms`: resample_margin_ms earlier, moved back to a sample that falls on
// a whole millisecond (or the record's start).
std::int64_t stretch_begin(std::int64_t rate, std::int64_t first_ms) {
  const auto program_rate = static_cast<std::int64_t>(program_rate_hz);
  // A source sample falls on a whole millisecond every `period` samples.
  const std::int64_t period = rate / std::gcd(rate, program_rate);
  const std::int64_t from_ms = first_ms - resample_margin_ms;
  std::int64_t begin = from_ms <= 0 ? 0 : from_ms * rate / program_rate;
  return begin - begin % period;
}

// The samples [first, last) ms at 1 kHz of a channel times `factor`, at `rate_hz`, of `count`
// source samples and whole length `length` at 1 kHz; `values` holds its source samples from
// `held_first` on, at least those this reads. A long record is not resampled whole (a day's
// recording is 86 million values a channel at 1 kHz, and a header's slow rate can make any
// record that long): only the stretch of source samples reaching resample_margin_ms beyond the
// window on both sides. The stretch begins on a source sample that falls on a whole
// millisecond, or at the record's start, so the window's samples lie on the whole record's
// 1 kHz grid and are its values (to the resampler's last digits).
// Rates that are not a whole number of hertz, whose samples never fall on the grid again after
// the start, are resampled whole.
std::vector<double> resampled_window(const std::vector<double>& values, std::int64_t held_first,
                                     std::int64_t count, double factor, double rate_hz,
                                     std::size_t length, std::size_t first, std::size_t last) {
  const auto scaled = [&](std::int64_t begin, std::int64_t end) {
    assert(begin >= held_first && end - held_first <= static_cast<std::int64_t>(values.size()));
    std::vector<double> stretch(values.begin() + (begin - held_first),
                                values.begin() + (end - held_first));
    for (double& value : stretch) value *= factor;
    return stretch;
  };
  const auto whole = [&] {
    std::vector<double> out = resample(scaled(0, count), rate_hz, program_rate_hz);
    out.resize(std::min(out.size(), last));
    out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(std::min(first, out.size())));
    return out;
  };
  if (first >= last) return {};
  if (!whole_hertz(rate_hz)) return whole();
  const auto rate = static_cast<std::int64_t>(rate_hz),
             program_rate = static_cast<std::int64_t>(program_rate_hz);
  const std::int64_t begin = stretch_begin(rate, static_cast<std::int64_t>(first));
  const std::int64_t to_ms = static_cast<std::int64_t>(last) + resample_margin_ms;
  const std::int64_t end = static_cast<std::size_t>(to_ms) >= length
                               ? count
                               : std::min(count, to_ms * rate / program_rate + 1);
  if (begin == 0 && end == count) return whole();
  std::vector<double> out = resample(scaled(begin, end), rate_hz, program_rate_hz);
  // The stretch's first sample is at begin_ms; its end, inside the record, lies past the window.
  const auto begin_ms = static_cast<std::size_t>(begin * program_rate / rate);
  const std::size_t from = first - begin_ms, to = std::min(last - begin_ms, out.size());
  return {out.begin() + static_cast<std::ptrdiff_t>(from),
          out.begin() + static_cast<std::ptrdiff_t>(std::max(from, to))};
}

std::string time_place(std::size_t channel, const std::string& source, std::int64_t ms) {
  return "channel " + std::to_string(channel) + " (" + source + "), " + std::to_string(ms) + " ms";
}

}  // namespace

double microvolts_per_unit(std::string_view unit) {
  if (unit == "V") return 1e6;
  if (unit == "mV") return 1e3;
  if (unit == "uV" || unit == "\xC2\xB5V" || unit == "\xCE\xBCV") return 1.0;
  if (unit == "nV") return 1e-3;
  return 0.0;
}

namespace {

// map_channels of the whole set (`held` null) or of a set read in part.
MicrovoltChannels map_held_channels(const SignalSet& set, const LeadMap* map,
                                    std::optional<std::int64_t> window_start,
                                    const std::vector<HeldPart>* held) {
  if (map == nullptr && set.channels.size() != static_cast<std::size_t>(channels)) {
    default_error(kind::inconsistent, set.source, "number of channels",
                  std::to_string(set.channels.size()) +
                      " channels, not 64 in the program's order: give --leads FILE");
  }
  MicrovoltChannels out;
  out.first_ms = window_start ? std::max<std::int64_t>(0, *window_start) : 0;
  // The samples kept of a channel of `length` samples at 1 kHz: the window, or all of them.
  const auto kept = [&](std::size_t length) {
    const std::size_t first = std::min(static_cast<std::size_t>(out.first_ms), length);
    const std::size_t last =
        window_start ? std::min(first + static_cast<std::size_t>(sample_rows), length) : length;
    return std::pair{first, last};
  };

  // Each source channel used, in microvolts at 1 kHz, converted once: the kept samples and the
  // channel's whole length at 1 kHz.
  struct Converted {
    std::vector<double> values;
    std::size_t length = 0;
  };
  std::map<std::size_t, Converted> converted;
  const auto microvolts = [&](std::size_t index) -> const Converted& {
    auto [entry, fresh] = converted.try_emplace(index);
    if (fresh) {
      const Channel& channel = set.channels[index];
      const double factor = microvolts_per_unit(channel.unit);
      if (factor == 0.0) {
        default_error(kind::unsupported, set.source,
                      "channel " + std::to_string(index + 1) + " (" + channel.label + "), unit",
                      channel.unit.empty() ? "no unit" : channel.unit + " is not a voltage");
      }
      if (!(channel.rate_hz > 0.0) || !std::isfinite(channel.rate_hz)) {
        default_error(kind::inconsistent, set.source,
                      "channel " + std::to_string(index + 1) + " (" + channel.label + "), rate",
                      std::to_string(channel.rate_hz));
      }
      Converted& result = entry->second;
      // The channel's samples [held_first, held_first + values.size()) of `count`.
      const std::int64_t held_first = held ? (*held)[index].first : 0;
      const std::int64_t count =
          held ? (*held)[index].total : static_cast<std::int64_t>(channel.values.size());
      if (channel.rate_hz == program_rate_hz) {
        // At the program's rate only the kept samples are converted.
        result.length = static_cast<std::size_t>(count);
        const auto [first, last] = kept(result.length);
        if (first < last) {
          const auto at = [&](std::size_t sample) {
            assert(static_cast<std::int64_t>(sample) >= held_first &&
                   static_cast<std::int64_t>(sample) - held_first <=
                       static_cast<std::int64_t>(channel.values.size()));
            return channel.values.begin() + (static_cast<std::int64_t>(sample) - held_first);
          };
          result.values.assign(at(first), at(last));
        }
        for (double& value : result.values) value *= factor;
      } else {
        // The length resample gives the whole channel at 1 kHz.
        result.length = static_cast<std::size_t>(
            std::llround(static_cast<double>(count) * program_rate_hz / channel.rate_hz));
        if (result.length > longest_whole_resample && !whole_hertz(channel.rate_hz)) {
          char rate[48];
          std::snprintf(rate, sizeof rate, "%g Hz, not whole hertz", channel.rate_hz);
          default_error(kind::unsupported, set.source,
                        "channel " + std::to_string(index + 1) + " (" + channel.label +
                            "), rate over " + std::to_string(result.length) + " ms",
                        rate);
        }
        const auto [first, last] = kept(result.length);
        result.values = resampled_window(channel.values, held_first, count, factor, channel.rate_hz,
                                         result.length, first, last);
      }
    }
    return entry->second;
  };
  const auto step_of = [&](std::size_t index) {
    const Channel& channel = set.channels[index];
    return channel.rate_hz == program_rate_hz
               ? channel.resolution * microvolts_per_unit(channel.unit)
               : 0.0;
  };

  out.length = static_cast<std::size_t>(-1);
  const auto take = [&](int c, const std::vector<LeadTerm>& terms) {
    std::vector<double>& values = out.values[c - 1];
    std::string& source = out.source[c - 1];
    for (const LeadTerm& term : terms) {
      const Converted& from = microvolts(term.channel);
      if (source.empty()) values.assign(from.values.size(), 0.0);
      const std::size_t n = std::min(values.size(), from.values.size());
      values.resize(n);
      for (std::size_t i = 0; i < n; ++i) values[i] += term.weight * from.values[i];
      if (!source.empty()) source += " + ";
      source += set.channels[term.channel].label;
      out.length = std::min(out.length, from.length);
    }
    out.resolution[c - 1] =
        terms.size() == 1 && terms[0].weight == 1.0 ? step_of(terms[0].channel) : 0.0;
  };
  if (map == nullptr) {
    for (int c = 1; c <= channels; ++c) {
      take(c, {LeadTerm{std::to_string(c), true, 1.0, static_cast<std::size_t>(c - 1)}});
    }
  } else {
    for (int lead = 1; lead <= map_leads; ++lead) {
      take(measure::channel_of_lead(lead), map->leads[lead - 1].terms);
    }
  }
  const std::size_t last = kept(out.length).second - kept(out.length).first;
  for (auto& values : out.values) {
    if (values.size() > last) values.resize(last);
  }
  return out;
}

}  // namespace

MicrovoltChannels map_channels(const SignalSet& set, const LeadMap* map,
                               std::optional<std::int64_t> window_start) {
  return map_held_channels(set, map, window_start, nullptr);
}

MicrovoltChannels map_channels(const SignalSet& set, const LeadMap* map, std::int64_t window_start,
                               const std::vector<HeldPart>& held) {
  assert(held.size() == set.channels.size());
  return map_held_channels(set, map, window_start, &held);
}

SampleSpan window_source_samples(double rate_hz, std::int64_t start_ms) {
  if (!whole_hertz(rate_hz)) return {0, std::numeric_limits<std::int64_t>::max()};
  const auto rate = static_cast<std::int64_t>(rate_hz),
             program_rate = static_cast<std::int64_t>(program_rate_hz);
  const std::int64_t first_ms = std::max<std::int64_t>(0, start_ms);
  // The resampling reads to the source sample after to_ms, or to the channel's end when to_ms
  // reaches past it (the channel is then shorter than (to_ms + 1) ms): a sample beyond both.
  const std::int64_t to_ms = first_ms + sample_rows + resample_margin_ms;
  return {stretch_begin(rate, first_ms), (to_ms + 1) * rate / program_rate + 2};
}

std::vector<BeatPosition> annotated_beats(const SignalSet& set) {
  const std::vector<TimedRole> roles = timed_roles(set);
  std::vector<BeatPosition> beats;
  const bool labelled = std::any_of(roles.begin(), roles.end(),
                                    [](const TimedRole& r) { return r.role == Role::beat; });
  for (std::size_t k = 0; k < roles.size(); ++k) {
    if (labelled && roles[k].role == Role::beat) {
      BeatPosition beat{roles[k].ms, -1};
      // A waveform onset just before the label is its QRS onset.
      if (k > 0 && roles[k - 1].role == Role::onset && roles[k].ms - roles[k - 1].ms <= 200) {
        beat.qrs_onset_ms = roles[k - 1].ms;
      }
      beats.push_back(beat);
    } else if (!labelled && roles[k].role == Role::qrs_onset) {
      beats.push_back({roles[k].ms, roles[k].ms});
    }
  }
  return beats;
}

std::int64_t window_start_for_beat(const std::vector<BeatPosition>& beats, int beat,
                                   std::string_view where) {
  if (beat < 1 || static_cast<std::size_t>(beat) > beats.size()) {
    default_error(kind::no_marks, where, "beat " + std::to_string(beat),
                  "the recording marks " + std::to_string(beats.size()) + " beats");
  }
  const BeatPosition& position = beats[static_cast<std::size_t>(beat - 1)];
  const std::int64_t start = position.qrs_onset_ms >= 0
                                 ? position.qrs_onset_ms - window_qrs_onset_ms
                                 : position.fiducial_ms - window_qrs_onset_ms - 50;
  if (start < 0) {
    default_error(kind::too_short, where, "beat " + std::to_string(beat),
                  "its window would begin " + std::to_string(-start) + " ms before the recording");
  }
  return start;
}

std::optional<FoundMarks> marks_from_events(const SignalSet& set, std::int64_t start_ms) {
  const std::vector<TimedRole> roles = timed_roles(set);
  const std::int64_t end_ms = start_ms + sample_rows;
  const auto row = [start_ms](std::int64_t ms) {
    return static_cast<std::int32_t>(ms - start_ms + 1);
  };
  const auto inside = [&](std::int64_t ms) { return ms >= start_ms && ms < end_ms; };

  // Named marks, as a file written from a recording holds them.
  std::optional<std::int64_t> onset, mark_2, j_point, t_end;
  for (const TimedRole& r : roles) {
    if (!inside(r.ms)) continue;
    if (r.role == Role::qrs_onset && !onset) onset = r.ms;
    if (r.role == Role::mark_2 && onset && !mark_2) mark_2 = r.ms;
    if (r.role == Role::j_point && onset && !j_point) j_point = r.ms;
    if (r.role == Role::t_end && j_point && !t_end) t_end = r.ms;
  }
  if (onset && j_point && t_end) {
    return FoundMarks{row(*onset), mark_2 ? row(*mark_2) : 0, row(*j_point), row(*t_end)};
  }

  // Waveform boundaries: "(" beat ")" ... "(" t ")".
  for (std::size_t k = 1; k + 1 < roles.size(); ++k) {
    if (roles[k].role != Role::beat || roles[k - 1].role != Role::onset ||
        roles[k + 1].role != Role::offset || !inside(roles[k - 1].ms)) {
      continue;
    }
    for (std::size_t t = k + 2; t + 1 < roles.size() && roles[t].role != Role::beat; ++t) {
      if (roles[t].role == Role::t_wave && roles[t + 1].role == Role::offset) {
        if (!inside(roles[t + 1].ms)) break;
        return FoundMarks{row(roles[k - 1].ms), row(roles[k].ms), row(roles[k + 1].ms),
                          row(roles[t + 1].ms)};
      }
    }
  }
  return std::nullopt;
}

namespace {

constexpr double raw_limit = 32767.0;

double largest_magnitude(const MicrovoltChannels& channels_in, std::int64_t start_ms) {
  double largest = 0.0;
  const std::int64_t first = std::max<std::int64_t>(0, start_ms - channels_in.first_ms);
  for (const auto& values : channels_in.values) {
    for (auto i = static_cast<std::size_t>(first);
         i < values.size() && i < static_cast<std::size_t>(first) + sample_rows; ++i) {
      if (std::isfinite(values[i])) largest = std::max(largest, std::abs(values[i]));
    }
  }
  return largest;
}

double raw_unit(int code) {
  return input::GAIN_TABLE[code] * microvolts_per_raw_unit;
}

bool fits(double largest, int code) {
  return std::round(largest / raw_unit(code)) <= raw_limit;
}

}  // namespace

int choose_gain_code(const MicrovoltChannels& channels_in, std::int64_t start_ms,
                     std::optional<int> gain_code, std::string_view where) {
  const double largest = largest_magnitude(channels_in, start_ms);
  if (gain_code) {
    if (*gain_code < 0 || *gain_code > 7) {
      default_error(kind::bad_option, "--gain-code", "", std::to_string(*gain_code) + " (0 to 7)");
    }
    if (!fits(largest, *gain_code)) {
      default_error(kind::bad_option, "--gain-code", where,
                    std::to_string(*gain_code) + ": the largest value, " + std::to_string(largest) +
                        " uV, exceeds 16 bits at that code");
    }
    return *gain_code;
  }
  // One stored step shared by every channel that is fed, equal to a code's raw unit.
  double step = -1.0;
  for (std::size_t c = 0; c < channels_in.values.size(); ++c) {
    if (channels_in.values[c].empty()) continue;
    if (step < 0.0) step = channels_in.resolution[c];
    if (channels_in.resolution[c] != step) step = 0.0;
  }
  for (int code = 0; code <= 7 && step > 0.0; ++code) {
    if (std::abs(step - raw_unit(code)) <= 1e-12 * raw_unit(code) && fits(largest, code)) {
      return code;
    }
  }
  for (int code = 7; code >= 0; --code) {
    if (fits(largest, code)) return code;
  }
  default_error(
      kind::bad_option, where, "amplifier code",
      "the largest value, " + std::to_string(largest) + " uV, exceeds 16 bits at every code");
}

void fill_recording(const MicrovoltChannels& channels_in, std::int64_t start_ms, int code,
                    const StartTime& start, std::string_view where, input::Recording& recording) {
  if (start_ms < channels_in.first_ms ||
      static_cast<std::size_t>(start_ms) + sample_rows > channels_in.length) {
    default_error(kind::too_short, where,
                  "window " + std::to_string(start_ms) + " to " +
                      std::to_string(start_ms + sample_rows) + " ms",
                  "the recording lasts " + std::to_string(channels_in.length) + " ms at 1 kHz");
  }
  const double unit = raw_unit(code);
  for (int c = 1; c <= channels; ++c) {
    const std::vector<double>& values = channels_in.values[c - 1];
    for (int i = 1; i <= sample_rows; ++i) {
      const std::int64_t ms = start_ms + i - 1;
      const double value =
          values.empty() ? 0.0 : values[static_cast<std::size_t>(ms - channels_in.first_ms)];
      if (!std::isfinite(value)) {
        default_error(kind::not_finite, where, time_place(c, channels_in.source[c - 1], ms),
                      std::to_string(value));
      }
      // "+ 0.0" makes a value rounded to -0 the 0 the sample file holds, so that a recording
      // mapped straight from the file gives the numbers of its imported files.
      recording.SAMPLES(i, c) = static_cast<float>(std::round(value / unit) + 0.0);
    }
  }
  // The header as the header reader reads it: YYMMDDhhmm at offset 20, the code at 1696; ten
  // blanks when the file gives no date.
  std::string bytes(input::header_length, '\0');
  char date[16] = "          ";
  if (start.known) {
    std::snprintf(date, sizeof date, "%02d%02d%02d%02d%02d", start.year % 100, start.month,
                  start.day, start.hour, start.minute);
  }
  bytes.replace(input::header_date_offset, 10, date, 10);
  bytes[input::amp_code_offset] = static_cast<char>(code);
  input::read_header(bytes, where, recording);
  input::take_gain(where, recording);
}

}  // namespace emap::formats

// take_import_option: --leads, --start, --beat, --gain-code, --marks, --annotator
// import_recording: read, map, window, code, marks
#include "convert/import_options.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

#include "formats/lead_map.hpp"
#include "formats/source_file.hpp"
#include "input/mark_reader.hpp"
#include "marks/detector.hpp"
#include "marks/record_signals.hpp"
#include "marks/recording_marks.hpp"
#include "measure/measure_step.hpp"
#include "platform/error.hpp"
#include "platform/files.hpp"

namespace emap::convert {

// Parses the options that `emap import` and `emap batch` share, and turns a source file into the
// program's recording. take_import_option recognises six options, each as "NAME VALUE" or
// "NAME=VALUE", and fills ImportOptions. import_recording reads the source file: the whole file
// first when --beat must find a window, else just the window. It then applies an optional lead
// map, checks the channel rate when marks are to be detected, maps and scales the channels, picks
// a gain code, fills the recording, and finally takes and checks the marks. detected_marks and the
// BeatLeads/detected_beats helpers run the beat-mark detector, on the filled recording and on the
// source ECG leads.
const char* const import_options_help =
    "  --leads FILE      lead file: the source channel (label, 1-based number, or\n"
    "                    label:weight;label:weight) of each map position a1..j6; without it\n"
    "                    the file must hold exactly 64 channels, taken in order\n"
    "  --start MS        the window of 1024 ms starts MS ms into the recording (default 0)\n"
    "  --beat N          the window around beat N of the file's beat marks, its QRS onset\n"
    "                    100 ms in (with --marks auto and no beat marks in the file, beat N\n"
    "                    as 'emap marks' numbers them)\n"
    "  --gain-code N     amplifier code 0..7 of the raw values (default: the code of the\n"
    "                    file's own steps, else the most sensitive code that fits 16 bits)\n"
    "  --marks WHAT      events: the file's own marks; FILE.se: that mark file; auto:\n"
    "                    found on the window's leads, as 'emap marks' finds them; none\n"
    "                    (default: the file's own marks when it has them)\n"
    "  --annotator EXT   WFDB annotation file RECORD.EXT (default: RECORD.atr if present)\n";

namespace {

// Writes the message and a help hint for the given command on standard error, then exits with
// status 2.
[[noreturn]] void option_error(const char* command, const std::string& message) {
  std::fprintf(stderr, "emap %s: %s\nTry 'emap %s --help' for more information.\n", command,
               message.c_str(), command);
  std::exit(2);
}

// The whole text must parse as a Number in [low, high]: "12x", "", "+5" (from_chars takes no '+')
// and values beyond the type's range all exit through option_error, which also shows the allowed
// range.
template <typename Number>
Number option_number(const char* command, std::string_view name, std::string_view text, Number low,
                     Number high) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < low ||
      value > high) {
    option_error(command, "invalid value '" + std::string(text) + "' for " + std::string(name) +
                              " (" + std::to_string(low) + " to " + std::to_string(high) + ")");
  }
  return value;
}

}  // namespace

int take_import_option(int argc, char** argv, int at, const char* command, ImportOptions& options) {
  const std::string_view argument = argv[at];
  static constexpr std::string_view names[] = {"--leads",     "--start", "--beat",
                                               "--gain-code", "--marks", "--annotator"};
  for (std::string_view name : names) {
    std::string_view value;
    int used = 0;
    if (argument == name) {
      if (at + 1 >= argc) option_error(command, "option " + std::string(name) + " needs a value");
      value = argv[at + 1];
      used = 2;
    } else if (argument.size() > name.size() && argument.substr(0, name.size()) == name &&
               argument[name.size()] == '=') {
      value = argument.substr(name.size() + 1);
      used = 1;
    } else {
      continue;
    }
    // A repeated option overwrites the earlier one, so the last value given wins.
    if (name == "--leads") options.leads_file = std::string(value);
    if (name == "--start") {
      options.start_ms = option_number<std::int64_t>(command, name, value, 0, 1'000'000'000'000);
    }
    if (name == "--beat") options.beat = option_number<int>(command, name, value, 1, 100'000'000);
    if (name == "--gain-code") options.gain_code = option_number<int>(command, name, value, 0, 7);
    if (name == "--annotator") options.annotator = std::string(value);
    if (name == "--marks") {
      // Each --marks clears marks_file, so only a FILE.se from the last --marks is kept.
      options.marks_file.clear();
      if (value == "events") {
        options.marks = MarksSource::events;
      } else if (value == "none") {
        options.marks = MarksSource::none;
      } else if (value == "auto") {
        options.marks = MarksSource::detected;
      } else if (value.size() > 3 && value.substr(value.size() - 3) == ".se") {
        options.marks = MarksSource::mark_file;
        options.marks_file = std::string(value);
      } else {
        option_error(command, "invalid value '" + std::string(value) +
                                  "' for --marks (events, auto, none or a FILE.se)");
      }
    }
    // This check runs after every option, so giving both --start and --beat fails in either order,
    // even with "--start 0", because the optional is then set.
    if (options.start_ms && options.beat) {
      option_error(command, "--start and --beat choose the window two ways: give one");
    }
    return used;
  }
  // None of the six names matched; the caller handles argv[at] itself.
  return 0;
}

formats::FoundMarks detected_marks(const input::Recording& recording, marks::Workspace& workspace,
                                   const std::string& input, std::int64_t start_ms) {
  // The detector runs on the 64 channels already in `recording`, so fill_recording must come
  // before this call.
  const marks::RecordingMarks found = marks::detect_recording_marks(recording, workspace);
  if (!found.complete()) {
    // Never a guess: the detector's first note on a missing mark is the failure, its beat
    // named in the place ("beat 1 (R peak at 26.0 ms)") and its reason as what was found.
    std::string place = "window " + std::to_string(start_ms) + " to " +
                        std::to_string(start_ms + input::sample_rows) + " ms";
    std::string why = "no beat with QRS onset, J point and T end";
    // The first usable note decides the message. For "beat 1 (R peak at 26.0 ms): no J point",
    // place gains ", beat 1 (R peak at 26.0 ms)" and why becomes "no J point"; a note starting "no
    // beat" is taken whole as the reason.
    for (const std::string& note : found.notes) {
      const std::size_t split = note.find("): no ");
      if (note.rfind("beat ", 0) == 0 && split != std::string::npos) {
        place += ", " + note.substr(0, split + 1);
        why = note.substr(split + 3);
        break;
      }
      if (note.rfind("no beat", 0) == 0) {
        why = note;
        break;
      }
    }
    platform::default_error(formats::kind::no_marks, input, place, why);
  }
  // All four marks are dereferenced here, so this line must only run once complete() holds.
  return formats::FoundMarks{*found.QRS_ONSET, *found.MARK_2, *found.J_POINT, *found.T_END};
}

namespace {

// The ECG leads of a record as floats, gathered while the record is read a stretch at a time,
// for the beats of a file without beat labels; none when it has no ECG lead.
struct BeatLeads {
  // Indices into the source's channels of the leads the detector reads; `storage` holds one float
  // vector per chosen lead, in the same order.
  std::vector<std::size_t> chosen;
  std::vector<std::vector<float>> storage;

  // Called for each stretch the reader delivers. Leads are chosen and storage is sized only on the
  // stretch with first_frame 0, so every later stretch appends to the same vectors.
  void take(const formats::SignalSet& part, std::int64_t first_frame, std::int64_t frames) {
    if (first_frame == 0) {
      // A true result from select_leads empties `chosen`, so nothing is gathered and
      // detected_beats returns no beats.
      if (marks::select_leads(part, "", chosen)) chosen.clear();
      storage.assign(chosen.size(), {});
      for (std::size_t i = 0; i < chosen.size(); ++i) {
        // Room for the whole lead: frames times its samples a frame.
        const double per_frame = std::round(part.channels[chosen[i]].rate_hz / part.rate_hz);
        if (per_frame >= 1.0 && per_frame <= 1e3) {
          storage[i].reserve(static_cast<std::size_t>(static_cast<double>(frames) * per_frame));
        }
      }
    }
    marks::append_record_signals(part, chosen, storage);
  }
};

// The beats of a file without beat labels, as `emap marks` finds and numbers them on its ECG
// leads, at 1 kHz from the recording's start.
std::vector<formats::BeatPosition> detected_beats(const formats::SignalSet& set, BeatLeads& leads) {
  std::vector<formats::BeatPosition> beats;
  if (leads.chosen.empty()) return beats;
  const marks::LeadSignals signals = marks::lead_signals(set, leads.chosen, leads.storage);
  // Invalid samples are bridged in storage before detection, and their stretches are kept so beats
  // beside them can be marked after detection.
  const std::vector<marks::InvalidStretch> invalid =
      marks::bridge_invalid_samples(leads.storage, signals.rate_hz);
  marks::Workspace workspace;
  marks::Detection detection = marks::detect_marks(signals, workspace);
  marks::mark_beats_beside_invalid(signals, invalid, workspace, detection);
  for (const marks::BeatMarks& beat : detection.beats) {
    // Each beat becomes its R peak and QRS onset, rounded to whole ms, with -1 for a beat without
    // an onset.
    beats.push_back(
        {std::llround(beat.r_peak_ms), beat.qrs_onset_ms ? std::llround(*beat.qrs_onset_ms) : -1});
  }
  return beats;
}

}  // namespace

ImportResult import_recording(const std::string& input, const ImportOptions& options,
                              input::Recording& recording) {
  // A long record is never held whole: the window's samples are read once its start is known.
  // With --beat that takes a first reading, for the file's events (and, for the detector's
  // beats, the ECG leads as floats, as `emap marks` holds them). A record that comes in one
  // stretch (a short one, or one its reader takes whole) is then held whole already, and is not
  // read again.
  formats::SignalSet set;
  // One held part per channel, covering the samples the set holds; after a whole read, that is all
  // of each channel's values from frame 0.
  std::vector<formats::HeldPart> held;
  BeatLeads beat_leads;
  bool read_whole = false;
  if (options.beat) {
    // The ECG leads are gathered during the first read only for --marks auto, the only case that
    // may need the detector's beats.
    const bool detecting = options.marks == MarksSource::detected;
    std::size_t stretches = 0;
    formats::read_source_file(
        input,
        [&](const formats::SignalSet& part, std::int64_t first_frame, std::int64_t frames) {
          ++stretches;
          if (detecting) beat_leads.take(part, first_frame, frames);
        },
        set);
    formats::read_source_events(input, options.annotator, set);
    // One stretch or none means the whole record is already in `set`, so the window is cut from it
    // instead of being read again.
    read_whole = stretches <= 1;
    for (const formats::Channel& channel : set.channels) {
      held.push_back({0, static_cast<std::int64_t>(channel.values.size())});
    }
  } else {
    // Without --beat, only the window starting at --start (0 by default) is read.
    set = formats::read_source_window(input, options.annotator, options.start_ms.value_or(0), held);
  }
  std::optional<formats::LeadMap> map;
  if (!options.leads_file.empty()) {
    std::string text;
    platform::read_existing_file(options.leads_file, text, options.leads_file);
    map = formats::parse_lead_map(text, options.leads_file);
    // The map is resolved against the set's channels, giving each term the channel index used by
    // the rate check and by map_channels.
    formats::resolve_lead_map(*map, set);
  }
  if (options.marks == MarksSource::detected) {
    // The slowest channel the window is made of decides whether its marks can be found.
    double rate = std::numeric_limits<double>::infinity();
    if (map) {
      for (const formats::LeadSource& lead : map->leads) {
        for (const formats::LeadTerm& term : lead.terms) {
          rate = std::min(rate, set.channels[term.channel].rate_hz);
        }
      }
    } else {
      for (const formats::Channel& channel : set.channels) rate = std::min(rate, channel.rate_hz);
    }
    marks::refuse_slow_rate(rate, formats::kind::no_marks, input);
  }

  ImportResult result;
  result.source_channels = set.channels.size();
  result.source_rate_hz = set.rate_hz;
  if (options.start_ms) result.start_ms = *options.start_ms;
  if (options.beat) {
    // The file's own beat labels come first; the detector's beats are used only when there are
    // none and --marks auto is given.
    std::vector<formats::BeatPosition> beats = formats::annotated_beats(set);
    if (beats.empty() && options.marks == MarksSource::detected) {
      beats = detected_beats(set, beat_leads);
    }
    // Frees the gathered float leads before the window is read.
    beat_leads = {};
    result.start_ms = formats::window_start_for_beat(beats, *options.beat, input);
    if (!read_whole) {
      set = formats::read_source_window(input, options.annotator, result.start_ms, held);
    }
  }
  // Without a lead file the map is null, and per the help text the file must then hold exactly 64
  // channels, taken in order.
  const formats::MicrovoltChannels channels =
      formats::map_channels(set, map ? &*map : nullptr, result.start_ms, held);
  const int code = formats::choose_gain_code(channels, result.start_ms, options.gain_code, input);
  formats::fill_recording(channels, result.start_ms, code, set.start, input, recording);

  switch (options.marks) {
    // The default falls through to the events case; finding no marked beat in the window is an
    // error only for --marks events, while the default just leaves the recording without marks.
    case MarksSource::file_events:
    case MarksSource::events:
      result.marks = formats::marks_from_events(set, result.start_ms);
      if (result.marks) {
        result.marks_origin = "the file's events";
      } else if (options.marks == MarksSource::events) {
        platform::default_error(formats::kind::no_marks, input,
                                "window " + std::to_string(result.start_ms) + " to " +
                                    std::to_string(result.start_ms + input::sample_rows) + " ms",
                                "no beat with QRS onset, J point and T end marked");
      }
      break;
    // read_marks stores the file's marks in the recording; they are copied into the result here
    // and written back unchanged below.
    case MarksSource::mark_file: {
      std::string text;
      platform::read_existing_file(options.marks_file, text, options.marks_file);
      input::read_marks(text, options.marks_file, recording);
      result.marks = formats::FoundMarks{recording.QRS_ONSET, recording.MARK_2, recording.J_POINT,
                                         recording.T_END};
      result.marks_origin = options.marks_file;
      break;
    }
    case MarksSource::detected: {
      marks::Workspace workspace;
      result.marks = detected_marks(recording, workspace, input, result.start_ms);
      result.marks_origin = "the detector";
      result.marks_detected = true;
      break;
    }
    case MarksSource::none:
      break;
  }
  // Marks from every source end up in the recording and are checked, with failures named after the
  // mark file when the marks came from it, else after the input.
  if (result.marks) {
    recording.QRS_ONSET = result.marks->qrs_onset;
    recording.MARK_2 = result.marks->mark_2;
    recording.J_POINT = result.marks->j_point;
    recording.T_END = result.marks->t_end;
    measure::check_marks(recording,
                         result.marks_origin == options.marks_file ? options.marks_file : input);
  }
  return result;
}

}  // namespace emap::convert

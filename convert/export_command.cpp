// recording_signal_set: the recording's channels, start time and marks
// start_time_of_header: YYMMDDhhmm of the header as a date and time
// run_export: options, the three files read as the dialogue reads them, the file written
#include "convert/export_command.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/biosig_file.hpp"
#include "formats/lead_map.hpp"
#include "formats/recording_conversion.hpp"
#include "input/file_names.hpp"
#include "input/header_reader.hpp"
#include "input/mark_reader.hpp"
#include "input/sample_reader.hpp"
#include "measure/measure_step.hpp"
#include "platform/error.hpp"

namespace emap::convert {

namespace {

using input::channels;
using input::sample_rows;

// Writes a stored recording as an EDF, BDF or GDF file. run_export takes the folder from
// EMAP_DATA_DIR, which --data-dir overrides, along with the format and the two operands. It then
// fills the one static recording in a fixed order: the sample file, the header (or the no-header
// values), then the mark file when it can be read, all through the shared file_buffer.
// recording_signal_set turns the filled recording into labelled, scaled channels with the header's
// start time and the marks as events, and write_biosig_file writes that set; any platform::Failure
// is handed to report_failure.
constexpr const char* usage_line =
    "Usage: emap export [--data-dir DIR] NAME --to edf|bdf|gdf OUT\n";

// Writes the message, the usage line and a hint on standard error, then exits with status 2, so
// callers can use it in a branch without returning.
[[noreturn]] void usage_error(const std::string& message) {
  std::fprintf(stderr, "emap export: %s\n%sTry 'emap export --help' for more information.\n",
               message.c_str(), usage_line);
  std::exit(2);
}

constexpr const char* help_text =
    "Writes the recording NAME (NAME.ds, NAME.id and NAME.se in the data folder) as an EDF, BDF\n"
    "or GDF file OUT: 64 channels in microvolts at 1 kHz, labelled by map position (a1..j6,\n"
    "column and ring; ch25, ch32, ch39 and ch46 for the unmapped channels), each stored in\n"
    "steps of one raw unit so that `emap import` gives the same samples and amplifier code\n"
    "back. The four marks go with it: as events in GDF, as EDF+ or BDF+ annotations\n"
    "(\"QRS onset\", \"mark 2\", \"J point\", \"T end\") in EDF and BDF.\n\n"
    "  --data-dir DIR  the folder that holds the recording (default: $EMAP_DATA_DIR, else .)\n"
    "  --to FORMAT     edf, bdf or gdf\n"
    "  --help          display this help and exit\n\n"
    "Exit status: 0 when OUT is written; 2 on a wrong option, a recording that cannot be\n"
    "read or written, or lines that cannot be written on standard output (OUT stays).\n";

// Returns the value 0..99 of the two decimal digits at `at`, or -1 when either character is
// missing or not a digit: at 8 of a 10-character text reads the last two, at 9 gives -1.
int two_digits(std::string_view text, std::size_t at) {
  if (at + 1 >= text.size() || text[at] < '0' || text[at] > '9' || text[at + 1] < '0' ||
      text[at + 1] > '9') {
    return -1;
  }
  return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

// The 10 header bytes at header_date_offset are read as YYMMDDhhmm, and YY becomes 2000 + YY. Any
// field out of range (month 1..12, day 1..31 whatever the month, hour 0..23, minute 0..59) returns
// the StartTime untouched, without `known` set.
formats::StartTime start_time_of_header(const input::Recording& recording) {
  const std::string_view date(
      reinterpret_cast<const char*>(recording.HEADER_BYTES.data()) + input::header_date_offset, 10);
  formats::StartTime start;
  const int year = two_digits(date, 0), month = two_digits(date, 2), day = two_digits(date, 4);
  const int hour = two_digits(date, 6), minute = two_digits(date, 8);
  if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
      minute < 0 || minute > 59) {
    return start;
  }
  start.known = true;
  start.year = 2000 + year;
  start.month = month;
  start.day = day;
  start.hour = hour;
  start.minute = minute;
  return start;
}

// The storage this one-shot command fills, made when the command runs (not at every start of the
// program).
input::Recording& recording_storage() {
  static input::Recording recording;
  return recording;
}
// One buffer passed to the sample, header and mark reads in turn; the mark text it holds is parsed
// right after its read, before any other read uses it.
std::string file_buffer;

}  // namespace

formats::SignalSet recording_signal_set(const input::Recording& source, bool has_header,
                                        bool has_marks) {
  formats::SignalSet set;
  set.rate_hz = formats::program_rate_hz;
  if (has_header) set.start = start_time_of_header(source);
  // The same step is each channel's resolution and the factor on every raw sample, so each value
  // is a whole number of steps. With a step of 0.625, raw 100 becomes 62.5 uV, which lets an
  // import recover the raw unit exactly.
  const double step = source.GAIN * formats::microvolts_per_raw_unit;
  set.channels.resize(channels);
  for (int c = 1; c <= channels; ++c) {
    formats::Channel& channel = set.channels[c - 1];
    // Every channel first gets "chC"; the lead loop below renames each channel that carries a map
    // lead, so only channels no lead maps to keep this label.
    channel.label = "ch" + std::to_string(c);
    channel.unit = "uV";
    channel.rate_hz = formats::program_rate_hz;
    channel.resolution = step;
    channel.values.resize(sample_rows);
    for (int i = 1; i <= sample_rows; ++i) {
      // SAMPLES is indexed 1-based as (row, channel), hence the shifted loops.
      channel.values[i - 1] = static_cast<double>(source.SAMPLES(i, c)) * step;
    }
  }
  for (int lead = 1; lead <= formats::map_leads; ++lead) {
    // channel_of_lead gives a 1-based channel number for each lead 1..map_leads, and that channel
    // takes the lead's position name.
    set.channels[measure::channel_of_lead(lead) - 1].label = formats::position_name(lead);
  }
  if (has_marks) {
    const std::pair<std::int32_t, const char*> marks[] = {{source.QRS_ONSET, "QRS onset"},
                                                          {source.MARK_2, "mark 2"},
                                                          {source.J_POINT, "J point"},
                                                          {source.T_END, "T end"}};
    for (const auto& [row, name] : marks) {
      // Only marks on rows 1..sample_rows become events, moved to 0-based samples (row 1 is sample
      // 0); any other value is dropped without a message.
      if (row >= 1 && row <= sample_rows) set.events.push_back({row - 1, 0, name, 0});
    }
    // The sort is stable, so marks on the same sample keep the order QRS onset, mark 2, J point, T
    // end.
    std::stable_sort(
        set.events.begin(), set.events.end(),
        [](const formats::Event& a, const formats::Event& b) { return a.sample < b.sample; });
  }
  return set;
}

int run_export(int argc, char** argv) {
  input::Recording& recording = recording_storage();
  platform::DataFolder folder;
  // The environment value is taken first, and only when it is non-empty; a later --data-dir
  // replaces it.
  if (const char* dir = std::getenv("EMAP_DATA_DIR"); dir != nullptr && *dir != '\0') {
    folder.host = dir;
  }
  std::string to;
  std::vector<std::string> operands;
  for (int at = 1; at < argc; ++at) {
    const std::string_view argument = argv[at];
    // Matches "NAME VALUE", consuming the next argument by advancing `at`, or "NAME=VALUE"; any
    // other argument gives nullopt. A bare NAME as the last argument exits through usage_error.
    const auto value = [&](std::string_view name) -> std::optional<std::string> {
      if (argument == name) {
        if (at + 1 >= argc) usage_error("option " + std::string(name) + " needs a value");
        return std::string(argv[++at]);
      }
      if (argument.substr(0, name.size() + 1) == std::string(name) + "=") {
        return std::string(argument.substr(name.size() + 1));
      }
      return std::nullopt;
    };
    // --help prints and returns 0 as soon as it is reached, so an error in an earlier argument
    // still exits first, and arguments after it are not examined.
    if (argument == "--help") {
      std::fputs(usage_line, stdout);
      std::fputs(help_text, stdout);
      return 0;
    }
    if (auto dir = value("--data-dir")) {
      folder.host = *dir;
    } else if (auto format = value("--to")) {
      to = *format;
    } else if (argument.size() > 1 && argument.front() == '-') {
      usage_error("unrecognized option '" + std::string(argument) + "'");
    } else {
      operands.emplace_back(argument);
    }
  }
  if (operands.size() != 2) usage_error("needs NAME and OUT");
  // gdf is both the default and the value for "--to gdf"; an empty or unknown --to value exits
  // through usage_error, so `format` is never left at the default by mistake.
  formats::ExportFormat format = formats::ExportFormat::gdf;
  if (to == "edf") {
    format = formats::ExportFormat::edf;
  } else if (to == "bdf") {
    format = formats::ExportFormat::bdf;
  } else if (to != "gdf") {
    usage_error(to.empty() ? "needs --to edf|bdf|gdf" : "invalid value '" + to + "' for --to");
  }
  const std::string& name = operands[0];
  // The name must be 1 to 12 characters with no blank, comma, slash or backslash, since it is
  // padded into RECORDING_NAME and the file names are formed from it.
  if (name.empty() || name.size() > 12 || name.find_first_of(" ,/\\") != std::string::npos) {
    usage_error("invalid recording name '" + name + "'");
  }

  try {
    // The name must be stored before form_file_names, which builds the sample, header (ID_PATH)
    // and mark (SE_PATH) paths from it; the reads below use those paths.
    platform::assign_padded(recording.RECORDING_NAME, name);
    input::form_file_names(recording);
    input::read_sample_file(folder, recording, file_buffer);
    std::string unreadable;
    const bool has_header = input::read_header_file(folder, recording, file_buffer, unreadable);
    // A missing header is silent; only a header that was found but could not be read, with its
    // reason in `unreadable`, gives a warning on standard error, and the export continues without
    // the header.
    if (!has_header && !unreadable.empty()) {
      std::fprintf(stderr, "%s\n",
                   input::unreadable_header_warning(
                       input::report_name(folder, platform::view(recording.ID_PATH)), unreadable)
                       .c_str());
    }
    if (has_header) {
      input::take_gain(input::report_name(folder, platform::view(recording.ID_PATH)), recording);
    } else {
      input::take_no_header(recording);
    }
    const std::string mark_path = platform::host_path(folder, platform::view(recording.SE_PATH));
    std::string reason;
    // Any result other than ok, such as a missing mark file, only means the export has no marks;
    // it is not an error.
    const bool has_marks =
        platform::read_file(mark_path, file_buffer, reason) == platform::ReadResult::ok;
    if (has_marks) input::read_marks(file_buffer, mark_path, recording);
    formats::SignalSet set = recording_signal_set(recording, has_header, has_marks);
    set.source = name;
    formats::write_biosig_file(operands[1], format, set);
    // The summary reports AMP_CODE and how the marks went: none, GDF events, or EDF/BDF
    // annotations.
    std::printf("emap export: %s written: 64 channels at 1000 Hz in uV, amplifier code %d%s\n",
                operands[1].c_str(), static_cast<int>(recording.AMP_CODE),
                !has_marks                             ? ", no marks (no mark file)"
                : format == formats::ExportFormat::gdf ? ", marks as events"
                                                       : ", marks as annotations");
  } catch (const platform::Failure& failure) {
    // The failure is reported on standard output, after whatever summary lines were already
    // printed.
    platform::report_failure(failure, stdout);
  }
  // Standard output is flushed, and its failure reported, when the command returns.
  return 0;
}

}  // namespace emap::convert

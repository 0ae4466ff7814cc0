// read_source_file: the reader chosen by the file name's extension
// read_source_events: a WFDB record's annotations
// read_source_window: the samples a window is made of, a stretch at a time
#include "formats/source_file.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <vector>

#include "formats/biosig_file.hpp"
#include "formats/matlab_ts.hpp"
#include "formats/recording_conversion.hpp"
#include "formats/wfdb_annotation.hpp"
#include "formats/wfdb_signal.hpp"
#include "platform/files.hpp"

namespace emap::formats {

namespace {

// The extension with its dot, lowercased so that "REC.HEA" matches ".hea"; a path without one
// gives "", which falls to the libbiosig reader like any extension but .hea and .mat.
std::string extension_of(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  return extension;
}

}  // namespace

SignalSet read_source_file(const std::string& path, const std::string& annotator) {
  const std::string extension = extension_of(path);
  if (extension != ".hea") {
    const platform::OutputOnErrors libraries_talk;
    return extension == ".mat" ? read_matlab_ts(path) : read_biosig_file(path);
  }
  SignalSet set = read_wfdb_record(path);
  // When an annotation file is read, its events replace whatever set.events the record reader
  // left.
  read_source_events(path, annotator, set);
  return set;
}

void read_source_events(const std::string& path, const std::string& annotator, SignalSet& set) {
  if (extension_of(path) != ".hea") return;
  // The lowercased ".hea" ending is 4 characters, so it is swapped for the annotator's extension:
  // "100.hea" with "q1c" gives "100.q1c".
  std::string annotation_path = path.substr(0, path.size() - 4) + "." + annotator;
  // With no annotator, RECORD.atr is read only when it is a regular file; the error_code overload
  // keeps the check from throwing, and the events are left as they were. A named annotation file
  // that is missing is left to read_wfdb_annotation_file to report.
  if (annotator.empty()) {
    annotation_path = path.substr(0, path.size() - 4) + ".atr";
    std::error_code error;
    if (!std::filesystem::is_regular_file(annotation_path, error)) return;
  }
  set.events = annotation_events(read_wfdb_annotation_file(annotation_path));
}

void read_source_file(const std::string& path, const StretchSink& sink, SignalSet& set) {
  const std::string extension = extension_of(path);
  if (extension == ".hea") return read_wfdb_record(path, sink, set);
  const platform::OutputOnErrors libraries_talk;
  if (extension != ".mat") return read_biosig_file(path, sink, set);
  set = read_matlab_ts(path);
  // The whole .mat set goes to the sink as one stretch from frame 0. Its length is the first
  // channel's sample count, or 0 with no channels.
  sink(set, 0, static_cast<std::int64_t>(set.channels.empty() ? 0 : set.channels[0].values.size()));
}

SignalSet read_source_window(const std::string& path, const std::string& annotator,
                             std::int64_t start_ms, std::vector<HeldPart>& held) {
  SignalSet set;
  std::vector<std::vector<double>> kept;
  std::vector<SampleSpan> spans;
  read_source_file(
      path,
      [&](const SignalSet& part, std::int64_t first_frame, std::int64_t) {
        // Frame 0 starts a read: the per-channel state is reset and each channel's span is taken
        // at its own rate, since channels may differ in rate.
        if (first_frame == 0) {
          held.assign(part.channels.size(), {});
          kept.assign(part.channels.size(), {});
          spans.clear();
          for (std::size_t c = 0; c < part.channels.size(); ++c) {
            spans.push_back(window_source_samples(part.channels[c].rate_hz, start_ms));
            held[c].first = spans[c].first;
          }
        }
        // Each channel's samples of this stretch begin where its last stretch ended.
        for (std::size_t c = 0; c < part.channels.size() && c < held.size(); ++c) {
          const std::vector<double>& values = part.channels[c].values;
          // from and to count this channel's samples, not frames. With 500 already seen and 300
          // now, from is 500 and to is 800; a span [600, 1624) keeps values 100..299 of this
          // stretch.
          const std::int64_t from = held[c].total;
          const std::int64_t to = from + static_cast<std::int64_t>(values.size());
          const std::int64_t first = std::max(from, spans[c].first);
          const std::int64_t last = std::min(to, spans[c].last);
          if (first < last) {
            kept[c].insert(kept[c].end(), values.begin() + (first - from),
                           values.begin() + (last - from));
          }
          // total advances even when nothing is kept, so later stretches stay aligned with the
          // span.
          held[c].total = to;
        }
      },
      set);
  // Sized to the final channel count so that each channel has an entry, empty when none of its
  // samples fell in the span.
  held.resize(set.channels.size());
  kept.resize(set.channels.size());
  for (std::size_t c = 0; c < set.channels.size(); ++c) {
    set.channels[c].values = std::move(kept[c]);
  }
  read_source_events(path, annotator, set);
  return set;
}

}  // namespace emap::formats

// read_source_file: the reader chosen by the file name's extension
#include "formats/source_file.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "formats/biosig_file.hpp"
#include "formats/matlab_ts.hpp"
#include "formats/wfdb_annotation.hpp"
#include "formats/wfdb_signal.hpp"
#include "platform/files.hpp"

namespace emap::formats {

namespace {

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
  std::string annotation_path = path.substr(0, path.size() - 4) + "." + annotator;
  if (annotator.empty()) {
    annotation_path = path.substr(0, path.size() - 4) + ".atr";
    std::error_code error;
    if (!std::filesystem::is_regular_file(annotation_path, error)) return set;
  }
  set.events = annotation_events(read_wfdb_annotation_file(annotation_path));
  return set;
}

void read_source_file(const std::string& path, const StretchSink& sink, SignalSet& set) {
  const std::string extension = extension_of(path);
  if (extension == ".hea") return read_wfdb_record(path, sink, set);
  const platform::OutputOnErrors libraries_talk;
  if (extension != ".mat") return read_biosig_file(path, sink, set);
  set = read_matlab_ts(path);
  sink(set, 0, static_cast<std::int64_t>(set.channels.empty() ? 0 : set.channels[0].values.size()));
}

}  // namespace emap::formats

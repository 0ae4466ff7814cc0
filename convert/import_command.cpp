// run_import: options, INPUT and OUT_DIR/NAME, the import, the three files, one summary line
// valid_name: a name the dialogue reads back whole
#include "convert/import_command.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "convert/import_options.hpp"
#include "formats/recording_writer.hpp"
#include "platform/error.hpp"

namespace emap::convert {

namespace {

// Runs `emap import`. take_import_option consumes the import options, and the two operands are
// INPUT and OUT_DIR/NAME. NAME is checked and OUT_DIR must be an existing folder before anything
// is read. import_recording then fills the static recording, write_recording_files writes the
// files at folder/NAME, and a summary line plus a marks line go to standard output. Any
// platform::Failure from either step goes to report_failure.
constexpr const char* usage_line = "Usage: emap import [OPTION]... INPUT OUT_DIR/NAME\n";

[[noreturn]] void usage_error(const std::string& message) {
  std::fprintf(stderr, "emap import: %s\n%sTry 'emap import --help' for more information.\n",
               message.c_str(), usage_line);
  std::exit(2);
}

// The shared option lines (import_options_help) are printed between this command's description and
// its own --help and NAME lines.
void print_help() {
  std::fputs(usage_line, stdout);
  std::fputs(
      "Writes OUT_DIR/NAME.ds, NAME.id and NAME.se from a recording of another system: a WFDB\n"
      "record (its .hea file), EDF, EDF+, BDF, GDF, HL7 aECG or SCP-ECG, or a MATLAB \"ts\"\n"
      "structure (.mat, v5 or v7.3). The channels are converted to microvolts, resampled to\n"
      "1 kHz, and 1024 samples are written in raw units of one amplifier code.\n\n",
      stdout);
  std::fputs(import_options_help, stdout);
  std::fputs(
      "  --help            display this help and exit\n\n"
      "NAME: 1 to 12 letters, digits, '_', '-' or '.', starting with a letter or digit.\n"
      "Exit status: 0 when the files are written; 2 on a wrong option or a bad input, when\n"
      "nothing is written, or when these lines cannot be written on standard output (the\n"
      "files written stay).\n",
      stdout);
}

// The dialogue reads a typed name up to a blank, comma or slash and keeps 12 characters.
bool valid_name(std::string_view name) {
  // Accepts 1 to 12 characters, the first a letter or digit and the rest letters, digits, '_', '-'
  // or '.': "run_1.a" passes, while "-a", ".x" and "a b" fail.
  if (name.empty() || name.size() > 12) return false;
  const auto alnum = [](char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
  };
  if (!alnum(name.front())) return false;
  for (char ch : name) {
    if (!alnum(ch) && ch != '_' && ch != '-' && ch != '.') return false;
  }
  return true;
}

// The storage this one-shot command fills, made when the command runs (not at every start of the
// program).
input::Recording& recording_storage() {
  static input::Recording recording;
  return recording;
}

}  // namespace

int run_import(int argc, char** argv) {
  input::Recording& recording = recording_storage();
  ImportOptions options;
  std::vector<std::string> operands;
  // `at` advances by the count each step consumed: 2 for "--leads FILE", 1 for "--leads=FILE" or
  // an operand.
  for (int at = 1; at < argc;) {
    const std::string_view argument = argv[at];
    if (argument == "--help") {
      print_help();
      return 0;
    }
    // A result of 0 means argv[at] is not an import option, so the other cases below are tried.
    if (const int used = take_import_option(argc, argv, at, "import", options)) {
      at += used;
      continue;
    }
    // Everything after "--" is an operand, even an argument that starts with '-'.
    if (argument == "--") {
      for (++at; at < argc; ++at) operands.emplace_back(argv[at]);
      break;
    }
    if (argument.size() > 1 && argument.front() == '-') {
      usage_error("unrecognized option '" + std::string(argument) + "'");
    }
    operands.emplace_back(argument);
    ++at;
  }
  if (operands.size() != 2) usage_error("needs INPUT and OUT_DIR/NAME");
  // "out/run1" gives folder "out" and name "run1"; a bare "run1" writes into "."; "out/" has an
  // empty file name and fails valid_name.
  const std::filesystem::path target(operands[1]);
  const std::string name = target.filename().string();
  if (!valid_name(name)) {
    usage_error("invalid recording name '" + name + "' (1 to 12 letters, digits, '_', '-' or '.')");
  }
  const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
  std::error_code error;
  // The error_code form reports failure through `error` instead of throwing, and any failure
  // counts as no folder.
  if (!std::filesystem::is_directory(folder, error)) {
    usage_error("no folder '" + folder.string() + "' to write into");
  }

  try {
    const ImportResult result = import_recording(operands[0], options, recording);
    const std::string stem = (folder / name).string();
    // The returned flag says whether an earlier mark file at this stem was removed, which happens
    // when no marks are written.
    const bool earlier_marks_removed =
        formats::write_recording_files(stem, recording, result.marks);
    // The window is printed as start_ms to start_ms + sample_rows ms; the ".se" part appears only
    // when marks were written.
    std::printf(
        "emap import: %s.ds, %s.id%s written: %zu channels at %g Hz, window %lld to "
        "%lld ms, amplifier code %d\n",
        stem.c_str(), stem.c_str(), result.marks ? (", " + stem + ".se").c_str() : "",
        result.source_channels, result.source_rate_hz, static_cast<long long>(result.start_ms),
        static_cast<long long>(result.start_ms + input::sample_rows),
        static_cast<int>(recording.AMP_CODE));
    // With marks, this line gives their four values and origin; without them, it warns that a mark
    // file must be made before mapping.
    if (result.marks) {
      std::printf("emap import: marks %d %d %d %d from %s\n", result.marks->qrs_onset,
                  result.marks->mark_2, result.marks->j_point, result.marks->t_end,
                  result.marks_origin.c_str());
    } else {
      std::printf(
          "emap import: no marks written: %s.se must be made before the recording "
          "can be mapped (--marks auto finds them)%s\n",
          stem.c_str(),
          earlier_marks_removed ? "; the earlier one, of another recording, is removed" : "");
    }
  } catch (const platform::Failure& failure) {
    platform::report_failure(failure, stdout);
  }
  // Standard output is flushed, and its failure reported, when the command returns.
  return 0;
}

}  // namespace emap::convert

// emap import and emap export through the real binary: the example recordings exported and
// imported again give the identical report and pages; files of 64 and 120 channels, a real
// WFDB record, and bad input of every kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "convert/export_command.hpp"
#include "formats/biosig_file.hpp"
#include "formats/lead_map.hpp"
#include "formats/recording_conversion.hpp"
#include "formats/source_file.hpp"
#include "formats/wfdb_annotation.hpp"
#include "input/header_reader.hpp"
#include "input/mark_reader.hpp"
#include "input/sample_reader.hpp"
#include "measure/measure_step.hpp"
#include "tests/support/process.hpp"
#include "tools/wfdb_writer.hpp"

namespace emap::test {
namespace {

namespace fs = std::filesystem;

const char* const page_suffixes[] = {"area", "st1", "st2", "st3"};

fs::path example(const std::string& file) {
  return source_dir() / "examples" / file;
}

// The dialogue on recording `name` of `folder`: its transcript, with the pages left there.
std::string dialogue(const ScratchFolder& folder, const std::string& name) {
  const RunResult run = emap({"--data-dir", folder.str()}, name + "\n0\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  return run.out;
}

// An example recording read as the dialogue reads it.
input::Recording read_example(const std::string& name) {
  input::Recording recording;
  input::read_samples(read_file_bytes(example(name + ".ds")), name, recording);
  input::read_header(read_file_bytes(example(name + ".id")), name, recording);
  input::take_gain(name, recording);
  input::read_marks(read_file_bytes(example(name + ".se")), name, recording);
  return recording;
}

TEST(ImportExport, RoundTripGivesTheIdenticalReportAndPages) {
  for (const std::string name : {"normal", "stemi"}) {
    ScratchFolder original;
    for (const char* ext : {".ds", ".id", ".se"}) {
      fs::copy_file(example(name + ext), original.path() / (name + ext));
    }
    const std::string transcript = dialogue(original, name);
    for (const std::string format : {"gdf", "edf", "bdf"}) {
      SCOPED_TRACE(name + " via " + format);
      ScratchFolder again;
      const std::string file = (again.path() / (name + "." + format)).string();
      const RunResult exported =
          emap({"export", "--data-dir", original.str(), name, "--to", format, file}, "");
      ASSERT_EQ(exported.status, 0) << exported.out << exported.err;
      // The marks come back from the file's events (EDF+ and BDF+ annotations, GDF events).
      const RunResult imported = emap({"import", file, (again.path() / name).string()}, "");
      ASSERT_EQ(imported.status, 0) << imported.out << imported.err;
      EXPECT_EQ(read_file_bytes(again.path() / (name + ".ds")),
                read_file_bytes(original.path() / (name + ".ds")));
      EXPECT_EQ(read_file_bytes(again.path() / (name + ".se")),
                read_file_bytes(original.path() / (name + ".se")));
      EXPECT_EQ(dialogue(again, name), transcript);
      for (const char* suffix : page_suffixes) {
        const std::string page = name + suffix + ".bmp";
        EXPECT_TRUE(read_file_bytes(again.path() / page) == read_file_bytes(original.path() / page))
            << page;
      }
    }
  }
}

// The normal example's leads as a file of another system: `count` channels, the example's lead
// k on channel channel_of(k) (1-based), the others a different wave, at 500 Hz in uV.
formats::SignalSet foreign_file(std::size_t count, int (*channel_of)(int)) {
  const input::Recording recording = read_example("normal");
  const formats::SignalSet example_set = convert::recording_signal_set(recording, true, true);
  formats::SignalSet set;
  set.rate_hz = 500;
  set.start = example_set.start;
  for (std::size_t c = 1; c <= count; ++c) {
    formats::Channel channel{"E" + std::to_string(c), "uV", 500, 0.5, {}};
    for (int i = 0; i < 1024; i += 2) {
      channel.values.push_back(std::round(200.0 * std::sin(i * 0.01 * static_cast<double>(c))));
    }
    set.channels.push_back(std::move(channel));
  }
  for (int lead = 1; lead <= formats::map_leads; ++lead) {
    const formats::Channel& from = example_set.channels[measure::channel_of_lead(lead) - 1];
    formats::Channel& to = set.channels[static_cast<std::size_t>(channel_of(lead) - 1)];
    for (std::size_t i = 0; i < to.values.size(); ++i) {
      to.values[i] = std::round(from.values[2 * i] * 2.0) / 2.0;
    }
  }
  for (const formats::Event& mark : example_set.events) {
    set.events.push_back({mark.sample / 2, 0, mark.text, 0});
  }
  return set;
}

TEST(ImportExport, SixtyFourChannelFileThenTheDialogue) {
  ScratchFolder folder;
  const std::string file = (folder.path() / "x64.gdf").string();
  formats::write_biosig_file(file, formats::ExportFormat::gdf, foreign_file(64, [](int lead) {
                               return measure::channel_of_lead(lead);
                             }));
  const RunResult run = emap({"import", file, (folder.path() / "x64").string()}, "");
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("64 channels at 500 Hz"), std::string::npos) << run.out;
  // The file's marks at 500 Hz: the example's 300 342 395 700 to the nearest 2 ms.
  EXPECT_EQ(read_file_bytes(folder.path() / "x64.se"), "  299  341  395  699\n");
  const std::string transcript = dialogue(folder, "x64");
  EXPECT_NE(transcript.find("date  2024:03:14 time@10:25"), std::string::npos) << transcript;
  for (const char* suffix : page_suffixes) {
    EXPECT_TRUE(fs::exists(folder.path() / (std::string("x64") + suffix + ".bmp"))) << suffix;
  }
}

TEST(ImportExport, HundredTwentyChannelFileWithALeadMap) {
  ScratchFolder folder;
  const std::string file = (folder.path() / "x120.edf").string();
  // Lead k on channel E(2k); lead 7 a weighted sum of E14 and E13 with weight 0.
  formats::write_biosig_file(file, formats::ExportFormat::edf,
                             foreign_file(120, [](int lead) { return 2 * lead; }));
  std::string leads = "position,source\n";
  for (int lead = 1; lead <= formats::map_leads; ++lead) {
    leads += formats::position_name(lead) + "," +
             (lead == 7 ? "E14:1.0;E13:0" : "E" + std::to_string(2 * lead)) + "\n";
  }
  const fs::path map = folder.write("leads.csv", leads);
  const RunResult run =
      emap({"import", "--leads", map.string(), file, (folder.path() / "x120").string()}, "");
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("120 channels at 500 Hz"), std::string::npos) << run.out;
  // The file's marks, from its EDF+ annotations at 500 Hz.
  EXPECT_EQ(read_file_bytes(folder.path() / "x120.se"), "  299  341  395  699\n");
  input::Recording imported;
  input::read_samples(read_file_bytes(folder.path() / "x120.ds"), "x120.ds", imported);
  input::read_header(read_file_bytes(folder.path() / "x120.id"), "x120.id", imported);
  input::take_gain("x120.id", imported);
  const input::Recording original = read_example("normal");
  // From 500 Hz to 1 kHz the waves come back to within the resampler's ripple and the missing
  // odd samples' noise.
  for (int lead : {1, 7, 25, 60}) {
    const int c = measure::channel_of_lead(lead);
    for (int i = 101; i <= 901; i += 50) {
      EXPECT_NEAR(imported.SAMPLES(i, c) * imported.GAIN * 0.3125,
                  original.SAMPLES(i, c) * original.GAIN * 0.3125, 25.0)
          << "lead " << lead << " row " << i;
    }
  }
  for (int c : {25, 32, 39, 46}) EXPECT_EQ(imported.SAMPLES(500, c), 0.0f);
  dialogue(folder, "x120");
  for (const char* suffix : page_suffixes) {
    EXPECT_TRUE(fs::exists(folder.path() / (std::string("x120") + suffix + ".bmp"))) << suffix;
  }
}

TEST(ImportExport, RealWfdbRecordWithItsExpertMarks) {
  // LUDB record 1: 12 leads at 500 Hz; the lead II annotator's waves; every position fed from
  // lead V1, or V2 and V3 mixed.
  ScratchFolder folder;
  std::string leads;
  for (int lead = 1; lead <= formats::map_leads; ++lead) {
    leads += formats::position_name(lead) + (lead % 2 == 0 ? ",v1\n" : ",v2:0.5;v3:0.5\n");
  }
  const fs::path map = folder.write("leads.csv", leads);
  const std::string record = (source_dir() / "tests/formats/data/1.hea").string();
  const RunResult run = emap({"import", "--leads", map.string(), "--annotator", "ii", "--beat", "2",
                              "--marks", "events", record, (folder.path() / "ludb1").string()},
                             "");
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  // The second beat's QRS onset lies 100 ms into the window; its J point and T end follow.
  const std::string marks = read_file_bytes(folder.path() / "ludb1.se");
  EXPECT_EQ(marks.substr(0, 5), "  101") << marks;
  dialogue(folder, "ludb1");
  EXPECT_TRUE(fs::exists(folder.path() / "ludb1st3.bmp"));
}

// The SCP-ECG sample file, whose reader's library warns of its damaged sections on standard
// output: the warnings go to standard error, and standard output holds the import's own lines.
TEST(ImportExport, AReaderLibrarysWarningsStayOffTheImportsOwnLines) {
  ScratchFolder folder;
  std::string leads;
  for (int lead = 1; lead <= formats::map_leads; ++lead) {
    leads += formats::position_name(lead) + "," + std::to_string(1 + lead % 8) + "\n";
  }
  const fs::path map = folder.write("leads.csv", leads);
  const std::string record = (source_dir() / "tests/formats/data/test.scp").string();
  const RunResult run = emap({"import", "--leads", map.string(), "--marks", "none", record,
                              (folder.path() / "scp").string()},
                             "");
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.err.find("Warning SCP(read): section 1 corrupted"), std::string::npos) << run.err;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_EQ(line.rfind("emap import: ", 0), 0u) << run.out;
  }
}

TEST(ImportExport, MarksAutoDetectsTheMarksOrFailsWithoutWriting) {
  ScratchFolder folder;
  // The normal example as EDF and as GDF with the example's marks as annotations or events,
  // which --marks auto passes over: both get the marks `emap marks` finds on the example (its
  // mark file has 300 342 395 700).
  for (const std::string format : {"edf", "gdf"}) {
    const std::string file = (folder.path() / ("normal." + format)).string();
    ASSERT_EQ(
        emap({"export", "--data-dir", example("").string(), "normal", "--to", format, file}, "")
            .status,
        0);
    const std::string stem = (folder.path() / ("auto" + format)).string();
    const RunResult run = emap({"import", "--marks", "auto", file, stem}, "");
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("marks 298 342 397 698 from the detector"), std::string::npos)
        << run.out;
    EXPECT_EQ(read_file_bytes(stem + ".se"), "  298  342  397  698\n");
  }
  const std::string transcript = dialogue(folder, "autoedf");
  EXPECT_NE(transcript.find("autoedf"), std::string::npos);
  EXPECT_TRUE(fs::exists(folder.path() / "autoedfst3.bmp"));

  // A real record: LUDB 1's second beat, the window's QRS onset near the expert's 101.
  std::string leads;
  const char* const sources[] = {"i",  "ii", "iii", "avr", "avl", "avf",
                                 "v1", "v2", "v3",  "v4",  "v5",  "v6"};
  for (int lead = 1; lead <= formats::map_leads; ++lead) {
    leads += formats::position_name(lead) + "," + sources[(lead - 1) % 12] + "\n";
  }
  const std::string map = folder.write("leads.csv", leads).string();
  const std::string record = (source_dir() / "tests/formats/data/1.hea").string();
  const RunResult real = emap({"import", "--leads", map, "--annotator", "ii", "--beat", "2",
                               "--marks", "auto", record, (folder.path() / "ludb1").string()},
                              "");
  ASSERT_EQ(real.status, 0) << real.out << real.err;
  const std::string marks = read_file_bytes(folder.path() / "ludb1.se");
  EXPECT_NEAR(std::stoi(marks.substr(0, 5)), 101, 5) << marks;

  // No whole beat in the window, and a flat file: a clear error and nothing written.
  ScratchFolder out;
  formats::SignalSet flat;
  flat.rate_hz = 1000;
  for (int c = 1; c <= 64; ++c) {
    flat.channels.push_back({"E" + std::to_string(c), "uV", 1000, 1.0, std::vector(2000, 0.0)});
  }
  const std::string flat_file = (folder.path() / "flat.edf").string();
  formats::write_biosig_file(flat_file, formats::ExportFormat::edf, flat);
  const struct {
    std::vector<std::string> args;
    std::string expected;
  } failures[] = {
      {{"--leads", map, record},
       record + ": window 0 to 1024 ms, beat 1 (R peak at 26.0 ms): found \"no QRS onset: no "
                "quiet stretch before the complex\""},
      {{flat_file},
       flat_file + ": window 0 to 1024 ms: found \"no beat found: no lead is usable\""},
  };
  for (const auto& row : failures) {
    std::vector<std::string> args = {"import", "--marks", "auto"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    args.push_back((out.path() / "x").string());
    const RunResult run = emap(args, "");
    EXPECT_EQ(run.status, 2) << row.args.back();
    EXPECT_NE(run.err.find("emap: error: no marks for the window: " + row.expected),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(fs::is_empty(out.path())) << row.args.back();
  }
}

// A record long enough to be read in several stretches (MIT-BIH 100's first minute twelve
// times over, its beat labels with it; once more without them): the window around a beat of
// the file's labels, a window in the middle and the window around a beat the detector finds
// are written as the record read whole gives them, and the detector's beat is the one
// `emap marks` numbers so.
TEST(ImportExport, AWindowOfALongRecordIsTheWholeRecordsWindow) {
  ScratchFolder folder;
  constexpr int copies = 12;
  constexpr std::int64_t minute = 21600;  // frames of 100s at 360 Hz
  const std::string data = read_file_bytes(source_dir() / "tests/formats/data/100s.dat");
  std::string tiled;
  for (int k = 0; k < copies; ++k) tiled += data;
  std::vector<tools::WfdbWriterAnnotation> labels;
  for (const formats::Annotation& a : formats::read_wfdb_annotation_file(
           (source_dir() / "tests/formats/data/100s.atr").string())) {
    for (int k = 0; k < copies; ++k) {
      labels.push_back({a.sample + k * minute, a.code, a.subtype, a.channel, a.number, a.aux});
    }
  }
  std::stable_sort(labels.begin(), labels.end(),
                   [](const auto& a, const auto& b) { return a.sample < b.sample; });
  for (const std::string name : {"long", "bare"}) {
    folder.write(name + ".dat", tiled);
    folder.write(name + ".hea", name + " 2 360 " + std::to_string(copies * minute) + "\n" + name +
                                    ".dat 212 200 11 1024 995 0 0 MLII\n" + name +
                                    ".dat 212 200 11 1024 1011 0 0 V5\n");
  }
  folder.write("long.atr", tools::wfdb_annotation_bytes(labels));
  std::string leads;
  for (int lead = 1; lead <= formats::map_leads; ++lead) {
    leads += formats::position_name(lead) + (lead % 3 == 0 ? ",MLII:0.5;V5:0.5\n" : ",V5\n");
  }
  const std::string map_file = folder.write("leads.csv", leads).string();

  const std::string bare = (folder.path() / "bare.hea").string();
  const RunResult marks = emap({"marks", bare}, "");
  const std::string row = (folder.path() / "bare").string() + ",700,";
  const std::size_t at = marks.out.find("\n" + row);
  ASSERT_NE(at, std::string::npos) << marks.err;
  const std::string fields = marks.out.substr(at + 1 + row.size());
  const double onset = std::stod(fields.substr(fields.find(',') + 1));

  struct Row {
    std::string record;
    std::vector<std::string> options;
    std::int64_t start_ms;  // -1: beat 800 of the labels
  };
  const Row rows[] = {
      {"long", {"--beat", "800", "--marks", "none"}, -1},
      {"long", {"--start", "400017", "--marks", "none"}, 400017},
      {"bare", {"--beat", "700", "--marks", "auto"}, std::llround(onset) - 100},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.options[1]);
    const std::string record = (folder.path() / (r.record + ".hea")).string();
    const formats::SignalSet whole = formats::read_source_file(record);
    formats::LeadMap map = formats::parse_lead_map(leads, map_file);
    formats::resolve_lead_map(map, whole);
    const std::int64_t start =
        r.start_ms >= 0 ? r.start_ms
                        : formats::window_start_for_beat(formats::annotated_beats(whole), 800, "");
    const formats::MicrovoltChannels channels = formats::map_channels(whole, &map, start);
    input::Recording expected;
    formats::fill_recording(channels, start,
                            formats::choose_gain_code(channels, start, std::nullopt, record),
                            whole.start, record, expected);

    std::vector<std::string> args = {"import", "--leads", map_file};
    args.insert(args.end(), r.options.begin(), r.options.end());
    args.insert(args.end(), {record, (folder.path() / "w").string()});
    const RunResult run = emap(args, "");
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("window " + std::to_string(start) + " to"), std::string::npos)
        << run.out;
    input::Recording imported;
    input::read_samples(read_file_bytes(folder.path() / "w.ds"), "w", imported);
    input::read_header(read_file_bytes(folder.path() / "w.id"), "w", imported);
    EXPECT_TRUE(imported.samples == expected.samples);
    EXPECT_EQ(imported.AMP_CODE, expected.AMP_CODE);
    fs::remove(folder.path() / "w.se");
  }
}

TEST(ImportExport, BadInputIsAClearErrorAndWritesNothing) {
  ScratchFolder folder;
  const fs::path out = folder.path() / "out";
  fs::create_directory(out);
  const auto write_wfdb = [&](const std::string& name, const std::string& header,
                              const std::string& data) {
    folder.write(name + ".dat", data);
    return folder.write(name + ".hea", header).string();
  };
  // A 64-signal format-16 record of 2000 frames, and variants of it.
  std::vector<tools::WfdbWriterSignal> signals;
  for (int s = 1; s <= 64; ++s) {
    signals.push_back(
        {"r.dat", 16, 1, "200/mV", 0, "E" + std::to_string(s), std::vector<std::int32_t>(2000, s)});
  }
  const std::string data = tools::wfdb_signal_bytes("r.dat", 2000, signals);
  const std::string header = tools::wfdb_header_text("r", 1000, 2000, signals);
  const std::string good = write_wfdb("r", header, data);
  std::string holed_data = data;
  holed_data[2 * (64 * 700 + 4)] = '\x00';
  holed_data[2 * (64 * 700 + 4) + 1] = '\x80';
  folder.write("r.dat", data);
  const std::string holed = folder.write("holed.hea", header).string();  // reads r.dat
  std::string unknown_header = header;
  unknown_header.replace(unknown_header.find("r.dat 16 "), 9, "r.dat 17 ");
  std::string short_header = header;
  short_header.replace(short_header.find(" 2000\n"), 6, " 900\n");
  const std::string wrong_count =
      folder.write("count.hea", "r 65 1000 2000\n" + header.substr(header.find("r.dat"))).string();
  const std::string leads = folder.write("leads.csv", "a1,E99\n").string();
  const std::string text = folder.write("text.edf", "not a recording").string();
  (void)holed_data;
  // A folder in place of a recording file, and an SCP-ECG file cut inside section 1.
  const std::string folder_edf = (folder.path() / "folder.edf").string();
  fs::create_directory(folder_edf);
  const std::string cut_scp =
      folder
          .write("cut.scp",
                 read_file_bytes(source_dir() / "tests/formats/data/test.scp").substr(0, 160))
          .string();

  struct Row {
    std::vector<std::string> args;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {{(folder.path() / "none.hea").string()}, "file not found"},
      {{wrong_count},
       "inconsistent recording header: " + wrong_count + ": the record line gives 65 signals, 64"},
      {{folder.write("unknown.hea", unknown_header).string()}, "unsupported recording format: "},
      {{"--leads", leads, good}, "lead file error: " + leads + ": position a2: found \"not given"},
      {{folder.write("empty.hea", "r 0 1000\n").string()}, "empty recording"},
      {{folder.write("short.hea", short_header).string()}, "recording shorter than the window"},
      {{"--start", "1000", good},
       "recording shorter than the window: " + good + ": window 1000 to 2024 ms"},
      {{"--marks", "events", good}, "no marks for the window"},
      {{text}, "unsupported recording format: " + text},
      {{folder_edf}, "file cannot be opened: " + folder_edf + ": is a folder"},
      {{cut_scp}, "end of file during read: " + cut_scp + ": section 1 (bytes 143 to 680)"},
  };
  for (const Row& row : rows) {
    std::vector<std::string> args = {"import"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    args.push_back((out / "bad").string());
    const RunResult run = emap(args, "");
    EXPECT_EQ(run.status, 2) << row.args.back();
    EXPECT_NE(run.err.find("emap: error: " + row.expected), std::string::npos)
        << row.args.back() << "\n"
        << run.err;
    EXPECT_TRUE(fs::is_empty(out)) << row.args.back();
  }

  // Faults of the samples: a truncated signal file, an invalid sample; a lead file naming a
  // channel that does not exist.
  folder.write("cut.dat", data.substr(0, data.size() / 2));
  std::string cut_header = header;
  for (std::size_t at; (at = cut_header.find("r.dat")) != std::string::npos;) {
    cut_header.replace(at, 5, "cut.dat");
  }
  folder.write("nan.dat", holed_data);
  std::string nan_header = cut_header;
  for (std::size_t at; (at = nan_header.find("cut.dat")) != std::string::npos;) {
    nan_header.replace(at, 7, "nan.dat");
  }
  std::string missing_channel;
  for (int lead = 1; lead <= formats::map_leads; ++lead) {
    missing_channel +=
        formats::position_name(lead) + "," + (lead == 9 ? "E99" : std::to_string(lead)) + "\n";
  }
  const std::string missing_leads = folder.write("missing.csv", missing_channel).string();
  const std::string cut = folder.write("cut.hea", cut_header).string();
  const std::string nan = folder.write("nan.hea", nan_header).string();
  // An EDF export cut short, and with header fields that promise more than it holds: 3 data
  // records, a header of 99999 bytes.
  const std::string edf = (folder.path() / "n.edf").string();
  ASSERT_EQ(
      emap({"export", "--data-dir", example("").string(), "normal", "--to", "edf", edf}, "").status,
      0);
  const std::string edf_bytes = read_file_bytes(edf);
  const std::string cut_edf =
      folder.write("cut.edf", edf_bytes.substr(0, edf_bytes.size() - 5000)).string();
  const std::string records_edf =
      folder.write("records.edf", std::string(edf_bytes).replace(236, 8, "3       ")).string();
  const std::string header_edf =
      folder.write("header.edf", std::string(edf_bytes).replace(184, 8, "99999   ")).string();
  const std::vector<Row> sample_rows = {
      {{cut_edf},
       "end of file during read: " + cut_edf +
           ": the header gives 1 data records: found \"the file holds 0\""},
      {{records_edf},
       "end of file during read: " + records_edf +
           ": the header gives 3 data records: found \"the file holds 1\""},
      {{header_edf}, "end of file during read: " + header_edf},
      {{cut},
       "end of file during read: " + (folder.path() / "cut.dat").string() +
           ": the header gives 2000 frames: found \"the file holds 1000\""},
      {{nan}, "sample not a finite number: " + nan + ": channel 5 (E5), 700 ms"},
      {{"--leads", missing_leads, good},
       "lead file error: " + missing_leads + ": line 9, source: found \"no channel labelled E99"},
  };
  for (const Row& row : sample_rows) {
    std::vector<std::string> args = {"import"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    args.push_back((out / "bad").string());
    const RunResult run = emap(args, "");
    EXPECT_EQ(run.status, 2) << row.args.back();
    EXPECT_NE(run.err.find("emap: error: " + row.expected), std::string::npos)
        << row.args.back() << "\n"
        << run.err;
    EXPECT_TRUE(fs::is_empty(out)) << row.args.back();
  }

  // The good record imports; without marks it says the mark file is missing.
  const RunResult run = emap({"import", good, (out / "good").string()}, "");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("no marks written"), std::string::npos);
  EXPECT_TRUE(fs::exists(out / "good.ds"));
  EXPECT_FALSE(fs::exists(out / "good.se"));
}

// The names in `folder`, sorted.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// An import without marks over an earlier import of the same name removes the earlier mark
// file, which marks another recording's beats; an import that fails leaves the earlier files.
TEST(ImportExport, AnImportWithoutMarksLeavesNoMarkFileOfAnotherRecording) {
  ScratchFolder folder;
  const fs::path out = folder.path() / "out";
  fs::create_directory(out);
  const std::string stemi = (folder.path() / "s.edf").string();
  const std::string normal = (folder.path() / "n.edf").string();
  for (const auto& [name, file] : {std::pair{"stemi", stemi}, std::pair{"normal", normal}}) {
    ASSERT_EQ(
        emap({"export", "--data-dir", example("").string(), name, "--to", "edf", file}, "").status,
        0);
  }
  const std::string stem = (out / "x").string();
  ASSERT_EQ(emap({"import", stemi, stem}, "").status, 0);
  ASSERT_EQ(read_file_bytes(stem + ".se"), "  300  357  415  755\n");

  // A folder in place of x.id: the import fails and x.se stays with x.ds, as they were.
  const std::string stemi_samples = read_file_bytes(stem + ".ds");
  fs::rename(stem + ".id", folder.path() / "x.id");
  fs::create_directories(stem + ".id/inside");
  const RunResult failed = emap({"import", "--marks", "none", normal, stem}, "");
  EXPECT_EQ(failed.status, 2);
  EXPECT_NE(failed.err.find("emap: error: file cannot be written: " + stem + ".id"),
            std::string::npos)
      << failed.err;
  EXPECT_EQ(read_file_bytes(stem + ".se"), "  300  357  415  755\n");
  EXPECT_EQ(read_file_bytes(stem + ".ds"), stemi_samples);
  fs::remove_all(stem + ".id");
  fs::rename(folder.path() / "x.id", stem + ".id");

  const RunResult run = emap({"import", "--marks", "none", normal, stem}, "");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("no marks written: " + stem +
                         ".se must be made before the recording can be mapped (--marks auto "
                         "finds them); the earlier one, of another recording, is removed"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(names_in(out), (std::vector<std::string>{"x.ds", "x.id"}));
  // The dialogue does not map the new samples with the old marks.
  const RunResult mapped = emap({"--data-dir", out.string()}, "x\n0\n");
  EXPECT_EQ(mapped.status, 2);
  EXPECT_NE(mapped.err.find("file not found: d:\\data\\map\\x.se"), std::string::npos)
      << mapped.err;
}

TEST(ImportExport, OptionErrors) {
  struct Row {
    std::vector<std::string> args;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {{"import", "a.edf"}, "emap import: needs INPUT and OUT_DIR/NAME"},
      {{"import", "--gain-code", "8", "a.edf", "x"}, "invalid value '8' for --gain-code (0 to 7)"},
      {{"import", "--marks", "maybe", "a.edf", "x"}, "invalid value 'maybe' for --marks"},
      {{"import", "--start", "5", "--beat", "2", "a.edf", "x"}, "--start and --beat"},
      {{"import", "--frobnicate", "a.edf", "x"}, "unrecognized option '--frobnicate'"},
      {{"import", "a.edf", "much_too_long_name"}, "invalid recording name 'much_too_long_name'"},
      {{"import", "a.edf", "/no/such/folder/x"}, "no folder '/no/such/folder'"},
      {{"export", "normal", "out.gdf"}, "emap export: needs --to edf|bdf|gdf"},
      {{"export", "normal", "--to", "wav", "out.wav"}, "invalid value 'wav' for --to"},
  };
  for (const Row& row : rows) {
    const RunResult run = emap(row.args, "");
    EXPECT_EQ(run.status, 2) << row.expected;
    EXPECT_NE(run.err.find(row.expected), std::string::npos) << run.err;
  }
  const RunResult help = emap({"import", "--help"}, "");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--leads FILE"), std::string::npos);
  // A recording that does not exist is the dialogue's own "file not found".
  ScratchFolder folder;
  const RunResult missing = emap({"export", "--data-dir", folder.str(), "none", "--to", "gdf",
                                  (folder.path() / "none.gdf").string()},
                                 "");
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("emap: error: file not found: d:\\data\\map\\none.ds"),
            std::string::npos)
      << missing.err;
  EXPECT_FALSE(fs::exists(folder.path() / "none.gdf"));
}

}  // namespace
}  // namespace emap::test

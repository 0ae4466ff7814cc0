// `emap marks` on records of other systems as a user runs it, through the real binary: several
// records in one call with unreadable ones among them, standard output that cannot be written,
// the --leads lists, and what the rows hold besides the marks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "formats/signal_set.hpp"
#include "formats/wfdb_signal.hpp"
#include "marks/record_signals.hpp"
#include "tests/support/process.hpp"
#include "tools/wfdb_writer.hpp"

namespace emap::test {
namespace {

namespace fs = std::filesystem;

std::string data(const std::string& name) {
  return (source_dir() / "tests" / "formats" / "data" / name).string();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The beat rows of one run, without the header line.
std::string rows_of(const RunResult& result) {
  const std::size_t end = result.out.find('\n');
  return end == std::string::npos ? std::string{} : result.out.substr(end + 1);
}

// test01_00s as the record NAME, its signal file's bytes given (the record's own, changed).
void write_copy(const ScratchFolder& folder, const std::string& name, const std::string& samples) {
  std::string header = read_file_bytes(data("test01_00s.hea"));
  for (std::size_t at; (at = header.find("test01_00s")) != std::string::npos;) {
    header.replace(at, std::string("test01_00s").size(), name);
  }
  folder.write(name + ".hea", header);
  folder.write(name + ".dat", samples);
}

// test01_00s (500 Hz) with only every `keep_every`th frame kept, declared at `rate_hz` frames a
// second of `per_frame` samples each.
void write_slowed(const ScratchFolder& folder, const std::string& name, int keep_every,
                  double rate_hz, int per_frame = 1) {
  const formats::SignalSet set = formats::read_wfdb_record(data("test01_00s.hea"));
  std::vector<tools::WfdbWriterSignal> signals(set.channels.size());
  for (std::size_t s = 0; s < signals.size(); ++s) {
    signals[s].file_name = name + ".dat";
    signals[s].gain = "100/mV";
    signals[s].label = "ECG" + std::to_string(s + 1);
    signals[s].samples_per_frame = per_frame;
    const std::vector<double>& values = set.channels[s].values;
    for (std::size_t f = 0; f < values.size(); f += static_cast<std::size_t>(keep_every)) {
      signals[s].adc.push_back(static_cast<std::int32_t>(std::lround(values[f] * 100.0)));
    }
  }
  const auto frames = static_cast<std::int64_t>(signals[0].adc.size()) / per_frame;
  folder.write(name + ".hea", tools::wfdb_header_text(name, rate_hz, frames, signals));
  folder.write(name + ".dat", tools::wfdb_signal_bytes(name + ".dat", frames, signals));
}

TEST(MarksCommand, EveryRecordDoneWithTheUnreadableOnesReported) {
  const ScratchFolder folder;
  // A record whose signal file ends early, one without an ECG lead, one at a rate too low to
  // delineate a complex, and one at a rate whose resampling to 1 kHz would need gigabytes.
  write_copy(folder, "cut", read_file_bytes(data("test01_00s.dat")).substr(0, 1000));
  folder.write("pressure.hea", "pressure 1 250 10\npressure.dat 16 200/mmHg 16 0 0 0 0 ABP\n");
  folder.write("pressure.dat", std::string(20, '\0'));
  write_slowed(folder, "slow", 10, 50.0);
  write_slowed(folder, "crawl", 1, 0.01);

  const std::string good = data("test01_00s"), scp = data("test.scp");
  const std::string absent = (folder.path() / "absent.edf").string();
  const std::string cut = (folder.path() / "cut").string();
  const std::string slow = (folder.path() / "slow.hea").string();
  const std::string crawl = (folder.path() / "crawl").string();
  const std::string pressure = (folder.path() / "pressure").string();
  const RunResult alone_good = emap({"marks", good}, "");
  const RunResult alone_scp = emap({"marks", scp}, "");
  ASSERT_EQ(alone_good.status, 0) << alone_good.err;
  ASSERT_EQ(alone_scp.status, 0) << alone_scp.err;

  const RunResult run = emap({"marks", good, absent, cut, pressure, slow, crawl, scp}, "");
  EXPECT_EQ(run.status, 2);
  // The readable records give the rows they give alone, and nothing else reaches standard
  // output: the SCP-ECG reader's own warnings go to standard error.
  EXPECT_EQ(rows_of(run), rows_of(alone_good) + rows_of(alone_scp));
  for (const std::string& row : lines_of(rows_of(run))) {
    EXPECT_TRUE(row.rfind(good + ",", 0) == 0 || row.rfind(scp + ",", 0) == 0) << row;
  }
  const struct {
    std::string report;
  } failures[] = {
      {"emap: error: file not found: " + absent},
      {"emap: error: end of file during read: " + cut + ".dat"},
      {"emap: error: unsupported recording format: " + pressure +
       ".hea: leads: found \"no ECG lead among ABP (--leads chooses signals)\""},
      {"emap: error: unsupported recording format: " + slow +
       ": sampling rate: found \"50 Hz, below the 100 Hz the beat marks need\""},
      {"emap: error: unsupported recording format: " + crawl +
       ".hea: sampling rate: found \"0.01 Hz, below the 100 Hz the beat marks need\""},
  };
  for (const auto& failure : failures) {
    EXPECT_NE(run.err.find(failure.report), std::string::npos) << failure.report << "\n" << run.err;
  }
}

TEST(MarksCommand, RecordNamesQuotedWhereTheyHoldACommaOrQuote) {
  const ScratchFolder folder;
  const fs::path odd = folder.path() / "ward 3, \"bed\" 2";
  fs::create_directory(odd);
  for (const char* ext : {".hea", ".dat"}) {
    fs::copy_file(data(std::string("test01_00s") + ext), odd / (std::string("test01_00s") + ext));
  }
  const RunResult run = emap({"marks", (odd / "test01_00s").string()}, "");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string quoted = "\"" + folder.str() + "/ward 3, \"\"bed\"\" 2/test01_00s\",1,";
  EXPECT_EQ(lines_of(run.out).at(1).rfind(quoted, 0), 0u) << run.out;
}

// Standard output that cannot be written loses the rows: a write error, status 2.
TEST(MarksCommand, OutputThatCannotBeWrittenIsAWriteError) {
  for (const std::string& args : {"marks " + data("test01_00s"), std::string("marks --help")}) {
    const RunResult run =
        run_program({"/bin/sh", "-c", "\"$0\" " + args + " >/dev/full", emap_binary()}, "");
    EXPECT_EQ(run.status, 2) << args << "\n" << run.err;
    EXPECT_NE(run.err.find("emap: error: write error: console: No space left on device"),
              std::string::npos)
        << args << "\n"
        << run.err;
  }
}

TEST(MarksCommand, LeadLists) {
  const std::string record = data("test01_00s");
  const RunResult first = emap({"marks", "--leads", "1", record}, "");
  ASSERT_NE(first.status, 2) << first.err;
  // A label (in any case) or its index, given once or twice, choose the same lead.
  for (const char* same : {"ecg 1", "ECG 1,1", "1,ECG 1"}) {
    const RunResult run = emap({"marks", "--leads", same, record}, "");
    EXPECT_EQ(run.out, first.out) << same;
  }
  const struct {
    const char* list;
    const char* why;
  } wrong[] = {
      {"0", "no signal 0: the signals are numbered 1 to 4"},
      {"5", "no signal 5: the signals are numbered 1 to 4"},
      {"ECG 9", "no signal 'ECG 9'; the record's are ECG 1, ECG 2, ECG 3, ECG 4"},
      {"1,,2", "an empty item in the lead list"},
  };
  for (const auto& c : wrong) {
    const RunResult run = emap({"marks", "--leads", c.list, record}, "");
    EXPECT_EQ(run.status, 2) << c.list;
    EXPECT_NE(run.err.find("emap: error: invalid option value: " + record +
                           ".hea: --leads: found \"" + c.why + "\""),
              std::string::npos)
        << c.list << "\n"
        << run.err;
    EXPECT_EQ(lines_of(run.out).size(), 1u) << c.list << ": the header line alone";
  }
  // Notes name the record's own signal, not its place in the list.
  const ScratchFolder folder;
  std::string samples = read_file_bytes(data("test01_00s.dat"));
  for (std::size_t frame = 0; frame < samples.size() / 8; ++frame) {
    samples[frame * 8 + 2] = samples[frame * 8 + 3] = '\0';  // ECG 2 flat
  }
  write_copy(folder, "flat2", samples);
  const RunResult flat = emap({"marks", "--leads", "2,3", (folder.path() / "flat2").string()}, "");
  EXPECT_NE(flat.err.find("flat2: signal 2 (ECG 2) set aside: flat"), std::string::npos)
      << flat.err;
  // A recording of the program's own is marked on all its channels, and says so.
  const std::string own = (source_dir() / "examples" / "normal").string();
  const RunResult mixed = emap({"marks", "--leads", "1", own}, "");
  EXPECT_EQ(mixed.out, emap({"marks", own}, "").out);
  EXPECT_NE(mixed.err.find(own + ": --leads not used"), std::string::npos) << mixed.err;
}

TEST(MarksCommand, WriteRefusedBeforeAnythingIsDoneWhenARecordIsNotTheProgramsOwn) {
  const ScratchFolder folder;
  for (const char* ext : {".ds", ".id"}) {
    fs::copy_file(source_dir() / "examples" / (std::string("normal") + ext),
                  folder.path() / (std::string("normal") + ext));
  }
  const RunResult run =
      emap({"marks", "--write", (folder.path() / "normal").string(), data("test01_00s")}, "");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("--write is for the program's own recordings"), std::string::npos)
      << run.err;
  EXPECT_FALSE(fs::exists(folder.path() / "normal.se"));
}

// The import and the batch detect no marks on a record too slow for them: its window is
// resampled to 1 kHz, but what the detector found there would still be a guess.
TEST(MarksCommand, ImportAndBatchDetectNoMarksOnASlowRecord) {
  const ScratchFolder folder, out;
  write_slowed(folder, "slow", 4, 125.0);
  write_slowed(folder, "slower", 10, 50.0);
  write_slowed(folder, "framed", 1, 50.0, 10);  // 50 frames a second, its leads at 500 Hz
  std::string leads;
  for (const char column : std::string("abcdefghij")) {
    for (int ring = 1; ring <= 6; ++ring) {
      leads += std::string(1, column) + std::to_string(ring) + ",ECG" +
               std::to_string(1 + (ring - 1) % 4) + "\n";
    }
  }
  const std::string lead_file = folder.write("leads.csv", leads).string();
  const std::string slow = (folder.path() / "slow.hea").string();
  const std::string slower = (folder.path() / "slower.hea").string();
  const std::string framed = (folder.path() / "framed.hea").string();
  const RunResult run = emap({"batch", "--marks", "auto", "--leads", lead_file, "--pages", "none",
                              "--out", out.str(), slow, slower, framed},
                             "");
  EXPECT_EQ(run.status, 1) << run.err;
  for (const char* mapped : {"\nslow,1,", "\nframed,1,"}) {
    EXPECT_NE(read_file_bytes(out.path() / "measurements.csv").find(mapped), std::string::npos)
        << mapped;
  }
  EXPECT_EQ(read_file_bytes(out.path() / "failures.csv"),
            "recording,kind,file,place,found\nslower,no marks for the window," + slower +
                ",sampling rate,\"50 Hz, below the 100 Hz the beat marks need\"\n");
  const RunResult import =
      emap({"import", "--marks", "auto", "--leads", lead_file, slower, out.str() + "/slower"}, "");
  EXPECT_EQ(import.status, 2);
  EXPECT_NE(import.err.find("no marks for the window: " + slower + ": sampling rate"),
            std::string::npos)
      << import.err;
  EXPECT_FALSE(fs::exists(out.path() / "slower.ds"));
}

// Invalid samples (the format's invalid value) in every lead over a T wave, in one lead for
// one sample, and in every lead to the end of the record where the last whole beat's T wave is
// sought: the beats whose delineation reads them get no marks, every other beat the marks it has
// without them.
TEST(MarksCommand, InvalidSamplesLeaveOnlyTheirBeatsUnmarked) {
  const ScratchFolder folder;
  std::string samples = read_file_bytes(data("test01_00s.dat"));
  const auto invalidate = [&](std::size_t frame, std::size_t signal) {
    const std::size_t at = (frame * 4 + signal) * 2;  // format 16: 4 signals, 2 bytes each
    samples[at] = '\x00';
    samples[at + 1] = '\x80';
  };
  for (std::size_t frame = 1650; frame < 1670; ++frame) {  // 3300 to 3338 ms
    for (std::size_t signal = 0; signal < 4; ++signal) invalidate(frame, signal);
  }
  invalidate(3000, 1);  // 6000 ms, ECG 2 alone
  // From 610 ms after beat 11's R peak to the end: beyond its fixed stretch, within its T
  // wave's search.
  for (std::size_t frame = 3827; frame < 4000; ++frame) {
    for (std::size_t signal = 0; signal < 4; ++signal) invalidate(frame, signal);
  }
  write_copy(folder, "gaps", samples);

  const RunResult whole = emap({"marks", data("test01_00s")}, "");
  const RunResult run = emap({"marks", (folder.path() / "gaps").string()}, "");
  EXPECT_EQ(run.status, 1) << run.err;
  std::vector<std::string> expected = lines_of(rows_of(whole));
  ASSERT_EQ(expected.size(), 12u);
  expected[4] = data("test01_00s") + ",5,3163.0,,,";
  expected[8] = data("test01_00s") + ",9,5803.0,,,";
  expected[10] = data("test01_00s") + ",11,7044.0,,,";
  expected.pop_back();  // beat 12 lies in the last stretch
  std::vector<std::string> rows = lines_of(rows_of(run));
  for (std::string& row : rows)
    row.replace(0, (folder.path() / "gaps").string().size(), data("test01_00s"));
  EXPECT_EQ(rows, expected);
  for (const char* note :
       {"samples not valid from 3300.0 to 3338.0 ms in ECG 1, ECG 2, ECG 3, ECG 4",
        "samples not valid from 6000.0 to 6000.0 ms in ECG 2",
        "samples not valid from 7654.0 to 7998.0 ms", "beat 5 (R peak at 3163.0 ms): no marks",
        "beat 9 (R peak at 5803.0 ms): no marks", "beat 11 (R peak at 7044.0 ms): no marks"}) {
    EXPECT_NE(run.err.find(note), std::string::npos) << note << "\n" << run.err;
  }
}

// A lead held at one value for minutes (come off, or its amplifier stuck) is taken as invalid
// samples of that lead: with two leads left (the third of three held from 300 to 500 s) the
// beats there are those of the two alone, and with one left (the second and third held from
// 600 to 700 s) those of that lead alone, as --leads gives them; no beat is made of the steps
// into and out of the held values, none is lost, and only the beats across the stretches' ends
// go unmarked.
TEST(MarksCommand, ALeadHeldAtOneValueIsTakenAsInvalid) {
  const ScratchFolder folder;
  const formats::SignalSet sel100 =
      formats::read_wfdb_record((source_dir() / "tests/marks/data/sel100.hea").string());
  const std::size_t frames = sel100.channels[0].values.size();
  std::vector<tools::WfdbWriterSignal> signals = {
      {"h.dat", 16, 1, "200/mV", 0, "L1", {}},
      {"h.dat", 16, 1, "200/mV", 0, "L2", {}},
      {"h.dat", 16, 1, "200/mV", 0, "L3", {}},
  };
  for (std::size_t k = 0; k < frames; ++k) {
    const auto adc = [&](std::size_t c) {
      return static_cast<std::int32_t>(std::lround(sel100.channels[c].values[k] * 200));
    };
    signals[0].adc.push_back(adc(0));
    signals[1].adc.push_back(adc(1));
    signals[2].adc.push_back(adc(1) - adc(0));
  }
  const auto write = [&](const std::string& name) {
    folder.write(name + ".dat",
                 tools::wfdb_signal_bytes("h.dat", static_cast<std::int64_t>(frames), signals));
    std::string header =
        tools::wfdb_header_text(name, 250, static_cast<std::int64_t>(frames), signals);
    for (std::size_t at; (at = header.find("h.dat")) != std::string::npos;) {
      header.replace(at, 5, name + ".dat");
    }
    folder.write(name + ".hea", header);
    return (folder.path() / name).string();
  };
  const std::string clean = write("clean");
  const auto hold = [&](std::size_t c, double from_s, double to_s, std::int32_t value) {
    std::fill(signals[c].adc.begin() + static_cast<std::ptrdiff_t>(from_s * 250),
              signals[c].adc.begin() + static_cast<std::ptrdiff_t>(to_s * 250), value);
  };
  hold(2, 300, 500, 17);
  hold(1, 600, 700, -40);
  hold(2, 600, 700, 40);
  const std::string held = write("held");

  // Rows by R peak, the record's name left out.
  const auto rows = [](const RunResult& run) {
    std::map<double, std::string> by_r_peak;
    for (const std::string& line : lines_of(rows_of(run))) {
      const std::string fields = line.substr(line.find(',', line.find(',') + 1) + 1);
      by_r_peak[std::stod(fields)] = fields;
    }
    return by_r_peak;
  };
  const RunResult run = emap({"marks", held}, "");
  EXPECT_EQ(run.status, 1) << run.err;
  const auto got = rows(run);
  EXPECT_EQ(got.size(), rows(emap({"marks", clean}, "")).size());
  struct Stretch {
    double from_ms, to_ms;
    const char* leads;  // the leads left
  };
  for (const Stretch& stretch :
       {Stretch{300'000, 500'000, "L1,L2"}, Stretch{600'000, 700'000, "L1"}}) {
    SCOPED_TRACE(stretch.leads);
    const auto want = rows(emap({"marks", "--leads", stretch.leads, held}, ""));
    int compared = 0, unmarked = 0;
    for (const auto& [r_peak, fields] : got) {
      if (r_peak < stretch.from_ms - 1000 || r_peak > stretch.to_ms + 1000) continue;
      if (r_peak < stretch.from_ms + 300 || r_peak > stretch.to_ms - 700) {
        unmarked += fields.find(",,,") != std::string::npos;
        continue;
      }
      ASSERT_EQ(want.count(r_peak), 1u) << fields;
      EXPECT_EQ(fields, want.at(r_peak));
      ++compared;
    }
    EXPECT_GT(compared, 100);
    EXPECT_GE(unmarked, 2);
  }
  for (const char* note :
       {"held: samples held at one value from 300000.0 to 499996.0 ms in L3; the other leads "
        "mark the beats within, no beat is marked across its ends",
        "held: samples held at one value from 600000.0 to 699996.0 ms in L2, L3; the other "
        "leads mark"}) {
    EXPECT_NE(run.err.find(note), std::string::npos) << note << "\n" << run.err;
  }
  EXPECT_EQ(run.err.find("clipped"), std::string::npos) << run.err;
  // A beat printed with every mark has no note of a missing one.
  std::size_t number = 0;
  for (const auto& [r_peak, fields] : got) {
    ++number;
    if (fields.find(",,") != std::string::npos || fields.back() == ',') continue;
    EXPECT_EQ(run.err.find(": beat " + std::to_string(number) + " ("), std::string::npos) << fields;
  }

  // The import's --beat N is that beat, its window 100 ms before the QRS onset printed here.
  std::string leads;
  for (int lead = 0; lead < 60; ++lead) {
    leads += std::string(1, static_cast<char>('a' + lead / 6)) + std::to_string(1 + lead % 6) +
             "," + std::to_string(1 + lead % 3) + "\n";
  }
  const std::string lead_file = folder.write("leads.csv", leads).string();
  const auto inside = std::find_if(got.begin(), got.end(), [](const auto& row) {
    return row.first > 650'000 && row.second.find(",,") == std::string::npos;
  });
  ASSERT_NE(inside, got.end());
  const auto beat = std::distance(got.begin(), inside) + 1;
  const double onset = std::stod(inside->second.substr(inside->second.find(',') + 1));
  const RunResult import =
      emap({"import", "--leads", lead_file, "--marks", "auto", "--beat", std::to_string(beat),
            held + ".hea", (folder.path() / "beat").string()},
           "");
  EXPECT_NE(import.out.find("window " + std::to_string(std::lround(onset) - 100) + " to"),
            std::string::npos)
      << import.out << import.err << inside->second;
}

// A signal file with one frame more than its record, of zeros (the header gives no length, so
// the file's size does): the step into it at the last sample is no beat, and every beat before
// it is the record's own.
TEST(MarksCommand, AStrayLastFrameIsNoBeat) {
  const ScratchFolder folder;
  folder.write("stray.dat", read_file_bytes(data("100s.dat")) + std::string(3, '\0'));
  std::string header = read_file_bytes(data("100s.hea"));
  header.replace(0, header.find('\n'), "stray 2 360");
  for (std::size_t at; (at = header.find("100s.dat")) != std::string::npos;) {
    header.replace(at, 8, "stray.dat");
  }
  folder.write("stray.hea", header);
  const RunResult own = emap({"marks", data("100s")}, "");
  const RunResult run = emap({"marks", (folder.path() / "stray").string()}, "");
  EXPECT_EQ(run.status, own.status) << run.err;
  std::vector<std::string> rows = lines_of(rows_of(run));
  for (std::string& row : rows) row.replace(0, (folder.path() / "stray").string().size(), "r");
  std::vector<std::string> expected = lines_of(rows_of(own));
  for (std::string& row : expected) row.replace(0, data("100s").size(), "r");
  EXPECT_EQ(rows, expected);
}

// A file without beat labels: --beat N with --marks auto is beat N as `emap marks` numbers
// them, its QRS onset 100 ms into the window, for the import and the batch alike.
TEST(MarksCommand, BeatOfAFileWithoutBeatLabelsIsTheDetectedBeat) {
  const ScratchFolder folder, out;
  std::string leads;
  for (int lead = 0; lead < 60; ++lead) {
    leads += std::string(1, static_cast<char>('a' + lead / 6)) + std::to_string(1 + lead % 6) +
             "," + std::to_string(1 + lead % 4) + "\n";
  }
  const std::string lead_file = folder.write("leads.csv", leads).string();
  const std::string record = data("test01_00s.hea");
  // Beat 2 as `emap marks` gives it; the window starts 100 ms before its QRS onset, and the
  // window's own detection finds the same beat there.
  const std::vector<std::string> beat = [&] {
    std::vector<std::string> fields;
    std::istringstream cells(lines_of(emap({"marks", data("test01_00s")}, "").out).at(2));
    for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
    return fields;
  }();
  ASSERT_EQ(beat.size(), 6u);
  const long start = std::lround(std::stod(beat[3])) - 100;
  // QRS onset, R peak, J point, T end as sample numbers of the window.
  const int field[4] = {3, 2, 4, 5};  // where the row holds them
  long at[4];
  for (int m = 0; m < 4; ++m) at[m] = std::lround(std::stod(beat[field[m]])) - start + 1;
  const std::string marks = std::to_string(at[0]) + "," + std::to_string(at[1]) + "," +
                            std::to_string(at[2]) + "," + std::to_string(at[3]);
  char mark_line[64];
  std::snprintf(mark_line, sizeof mark_line, "%5ld%5ld%5ld%5ld\n", at[0], at[1], at[2], at[3]);
  const RunResult import = emap({"import", "--marks", "auto", "--leads", lead_file, "--beat", "2",
                                 record, (folder.path() / "beat2").string()},
                                "");
  ASSERT_EQ(import.status, 0) << import.err;
  EXPECT_NE(import.out.find("window " + std::to_string(start) + " to " +
                            std::to_string(start + 1024) + " ms"),
            std::string::npos)
      << import.out;
  EXPECT_EQ(read_file_bytes(folder.path() / "beat2.se"), mark_line)
      << "beat 2 at " << beat[2] << " ms";
  // The imported recording, marked again, gives the same marks, and says nothing of the four
  // channels that carry no lead (left empty by the import).
  const RunResult again =
      emap({"marks", "--write", "--force", (folder.path() / "beat2").string()}, "");
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.err.find("set aside"), std::string::npos) << again.err;
  EXPECT_EQ(read_file_bytes(folder.path() / "beat2.se"), mark_line);
  const RunResult batch = emap({"batch", "--marks", "auto", "--leads", lead_file, "--beat", "2",
                                "--pages", "none", "--out", out.str(), record},
                               "");
  ASSERT_EQ(batch.status, 0) << batch.err;
  EXPECT_NE(read_file_bytes(out.path() / "measurements.csv").find("," + marks + ",0,,detected\n"),
            std::string::npos)
      << marks;
}

// test01_00s stored at 250 frames a second, two samples a frame (its leads still at 500 Hz),
// gives the record's own rows; a lead kept at one sample a frame (250 Hz) is left out by
// default and refused beside a 500 Hz one.
TEST(MarksCommand, LeadsSampledSeveralTimesAFrame) {
  const ScratchFolder folder;
  const formats::SignalSet set = formats::read_wfdb_record(data("test01_00s.hea"));
  for (const bool one_slow : {false, true}) {
    std::vector<tools::WfdbWriterSignal> signals(set.channels.size());
    for (std::size_t s = 0; s < signals.size(); ++s) {
      signals[s].file_name = "frames.dat";
      signals[s].gain = "100/mV";
      signals[s].label = "ECG" + std::to_string(s + 1);
      const bool slow = one_slow && s == 3;
      signals[s].samples_per_frame = slow ? 1 : 2;
      const std::vector<double>& values = set.channels[s].values;
      for (std::size_t f = 0; f < values.size(); f += slow ? 2 : 1) {
        signals[s].adc.push_back(static_cast<std::int32_t>(std::lround(values[f] * 100.0)));
      }
    }
    const auto frames = static_cast<std::int64_t>(set.channels[0].values.size() / 2);
    folder.write("frames.hea", tools::wfdb_header_text("frames", 250.0, frames, signals));
    folder.write("frames.dat", tools::wfdb_signal_bytes("frames.dat", frames, signals));
    const std::string record = (folder.path() / "frames").string();
    const std::string leads = one_slow ? "1,2,3" : "1,2,3,4";
    const RunResult whole = emap({"marks", "--leads", leads, data("test01_00s")}, "");
    const RunResult run = emap({"marks", record}, "");
    EXPECT_EQ(run.status, whole.status) << run.err;
    std::vector<std::string> rows = lines_of(rows_of(run));
    for (std::string& row : rows) row.replace(0, record.size(), data("test01_00s"));
    EXPECT_EQ(rows, lines_of(rows_of(whole))) << "one lead at 250 Hz: " << one_slow;
  }
  const RunResult mixed =
      emap({"marks", "--leads", "3,4", (folder.path() / "frames").string()}, "");
  EXPECT_EQ(mixed.status, 2);
  EXPECT_NE(mixed.err.find("signal '4' is sampled at 250 Hz, 'ECG3' at 500 Hz: the leads must "
                           "share one rate"),
            std::string::npos)
      << mixed.err;
}

// The voltage units the importer converts are leads to the marks too; others are not.
TEST(RecordSignals, VoltageUnits) {
  const struct {
    const char* unit;
    std::optional<double> microvolts;
  } units[] = {{"mV", 1000.0}, {"uV", 1.0},  {"\xc2\xb5V", 1.0},     {"V", 1e6},
               {"nV", 1e-3},   {"", 1000.0}, {"mmHg", std::nullopt}, {"%", std::nullopt}};
  for (const auto& u : units) EXPECT_EQ(marks::microvolts_per(u.unit), u.microvolts) << u.unit;
}

// Samples that are no potential (not numbers, or beyond 10 V: a converter's glitch) are bridged
// by the straight line between their valid neighbours, or the one neighbour held at an end; a
// lead without a valid sample is left for the detector to set aside, and so are the samples
// beyond 10 V of a lead with more than 1 % of them (wrongly scaled).
TEST(RecordSignals, InvalidSamplesBridged) {
  const float nan = std::nanf(""), inf = INFINITY;
  std::vector<float> glitched(200), scaled(200, 1.0f);
  for (std::size_t i = 0; i < glitched.size(); ++i) glitched[i] = static_cast<float>(i);
  glitched[0] = glitched[150] = 2e7f;  // two glitches: 1 % of the lead
  scaled[0] = scaled[50] = scaled[150] = -2e7f;
  std::vector<std::vector<float>> storage = {
      {0.0f, nan, 4.0f, nan, inf, 10.0f, nan},
      {-9.9e6f, 9.9e6f, 1.0f},
      {nan, nan},
      glitched,
      scaled,
  };
  const std::vector<marks::InvalidStretch> stretches =
      marks::bridge_invalid_samples(storage, 500.0);
  const std::size_t expected[][3] = {{0, 1, 2}, {0, 3, 5}, {0, 6, 7}, {3, 0, 1}, {3, 150, 151}};
  ASSERT_EQ(stretches.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(stretches[i].lead, expected[i][0]) << i;
    EXPECT_EQ(stretches[i].first, expected[i][1]) << i;
    EXPECT_EQ(stretches[i].last, expected[i][2]) << i;
  }
  EXPECT_EQ(storage[0], (std::vector<float>{0.0f, 2.0f, 4.0f, 6.0f, 8.0f, 10.0f, 10.0f}));
  EXPECT_EQ(storage[1], (std::vector<float>{-9.9e6f, 9.9e6f, 1.0f}));
  EXPECT_TRUE(std::isnan(storage[2][0]) && std::isnan(storage[2][1]));
  EXPECT_EQ(storage[3][0], 1.0f);
  EXPECT_EQ(storage[3][150], 150.0f);
  EXPECT_EQ(storage[4], scaled);
}

// A value held for 2 s or longer (at 100 Hz: 200 samples) is bridged as invalid samples are,
// on its own or joined with non-numbers beside it; held a little less it is a lead's own; a
// lead held throughout is left for the detector to set aside as flat.
TEST(RecordSignals, HeldValuesBridged) {
  const float nan = std::nanf("");
  // A ramp of `n` samples with [from, to) held at `value`.
  const auto held = [](std::size_t n, std::size_t from, std::size_t to, float value) {
    std::vector<float> lead(n);
    for (std::size_t i = 0; i < n; ++i) lead[i] = i >= from && i < to ? value : float(i % 50);
    return lead;
  };
  std::vector<std::vector<float>> storage = {
      held(600, 100, 300, 7.0f),  // 2 s
      held(600, 100, 299, 7.0f),  // 1.99 s
      held(600, 100, 300, 7.0f),  // 2 s, then two non-numbers
      held(600, 0, 600, 7.0f),    // throughout
  };
  storage[2][300] = storage[2][301] = nan;
  const std::vector<std::vector<float>> given = storage;
  const std::vector<marks::InvalidStretch> stretches =
      marks::bridge_invalid_samples(storage, 100.0);
  ASSERT_EQ(stretches.size(), 2u);
  EXPECT_EQ(stretches[0].lead, 0u);
  EXPECT_EQ(stretches[0].first, 100u);
  EXPECT_EQ(stretches[0].last, 300u);
  EXPECT_TRUE(stretches[0].stuck);
  EXPECT_EQ(stretches[1].lead, 2u);
  EXPECT_EQ(stretches[1].first, 100u);
  EXPECT_EQ(stretches[1].last, 302u);
  EXPECT_FALSE(stretches[1].stuck);
  // The line from the sample before (49) to the one after (0 at 300, 2 at 302).
  EXPECT_FLOAT_EQ(storage[0][100], 49.0f - 49.0f / 201.0f);
  EXPECT_FLOAT_EQ(storage[0][299], 49.0f / 201.0f);
  EXPECT_FLOAT_EQ(storage[2][301], 2.0f + (49.0f - 2.0f) / 203.0f);
  EXPECT_EQ(storage[1], given[1]);
  EXPECT_EQ(storage[3], given[3]);
}

}  // namespace
}  // namespace emap::test

// WFDB records: the header, the signal files in every storage format, and annotation files, on
// real records and on records made by the test writer.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "formats/wfdb_annotation.hpp"
#include "formats/wfdb_header.hpp"
#include "formats/wfdb_signal.hpp"
#include "platform/error.hpp"
#include "tests/support/failure_of.hpp"
#include "tests/support/process.hpp"
#include "tools/wfdb_writer.hpp"

namespace emap::formats {
namespace {

using tools::WfdbWriterAnnotation;
using tools::WfdbWriterSignal;

// Resolves a name in the tests/formats/data folder under the source directory; real records and
// annotation files come from there, and a name with no file behind it gives the "file not found"
// failure checked at the end of ShortOrMixedFilesAreRefused.
std::string data_file(const std::string& name) {
  return (test::source_dir() / "tests/formats/data" / name).string();
}

using test::failure_of;

// Every real record: the counts, rates and labels, and the first sample and the 16-bit sum of
// each signal's ADC values equal to the initial value and checksum its header gives.
TEST(WfdbRecord, RealRecordsMatchTheirHeadersChecksums) {
  // What each real record must show: its signal count, its frame rate, the sample count of every
  // channel, the label of the first channel, and one unit shared by all of its channels.
  struct Row {
    std::string record;
    std::size_t signals;
    double rate;
    std::size_t samples;
    std::string first_label, unit;
  };
  const std::vector<Row> rows = {
      {"100s", 2, 360, 21600, "MLII", "mV"},
      {"test01_00s", 4, 500, 4000, "ECG 1", "mV"},
      {"1", 12, 500, 5000, "i", "mV"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.record);
    const std::string path = data_file(row.record + ".hea");
    std::string text = test::read_file_bytes(path);
    // The header is parsed on its own so that the gain, baseline, initial value and checksum of
    // each signal line are at hand to check the decoded values against.
    const WfdbHeader header = parse_wfdb_header(text, path);
    const SignalSet set = read_wfdb_record(path);
    ASSERT_EQ(set.channels.size(), row.signals);
    EXPECT_EQ(set.rate_hz, row.rate);
    EXPECT_EQ(set.channels[0].label, row.first_label);
    for (std::size_t s = 0; s < row.signals; ++s) {
      const Channel& channel = set.channels[s];
      const WfdbSignalLine& entry = header.signals[s];
      EXPECT_EQ(channel.unit, row.unit);
      EXPECT_EQ(channel.rate_hz, row.rate);
      ASSERT_EQ(channel.values.size(), row.samples);
      std::int64_t sum = 0;
      for (double value : channel.values) {
        // Turning the physical value back into ADC units must give an integer to within 1e-6. With
        // gain 200 and baseline 0, for example, a value of -0.145 gives back an ADC value of -29.
        const double adc = value * entry.gain + entry.baseline;
        ASSERT_NEAR(adc, std::round(adc), 1e-6);
        sum += std::llround(adc);
      }
      EXPECT_EQ(std::llround(channel.values[0] * entry.gain + entry.baseline), entry.initial_value);
      // Only the low 16 bits of the sum are kept, then read as a signed 16-bit number, so that a
      // sum ending in 0xFFFF compares as -1 against the header's checksum.
      EXPECT_EQ(static_cast<std::int16_t>(sum & 0xFFFF), entry.checksum) << "signal " << s;
    }
  }
  // The well-known first samples of MIT-BIH record 100, in mV.
  const SignalSet set = read_wfdb_record(data_file("100s.hea"));
  EXPECT_DOUBLE_EQ(set.channels[0].values[0], -0.145);
  EXPECT_DOUBLE_EQ(set.channels[1].values[0], -0.065);
}

TEST(WfdbHeader, ReadsEveryFieldForm) {
  // The header has a comment first, CRLF and bare LF line ends, and a blank line. The record line
  // gives a counter frequency and base beside the 250 Hz rate, and a start time with fractional
  // seconds and a date in day/month/year order. The first signal line has 2 samples a frame, a
  // skew of 1, a byte offset of 24, a baseline in brackets, units, ADC resolution, ADC zero,
  // initial value, checksum, block size and a two-word description.
  const std::string text =
      "# comment first\r\n"
      "rec 3 250/360(2) 1000 10:37:30.500 14/03/2024\r\n"
      "\n"
      "a.dat 16x2:1+24 1716(6)/uV 12 3 0 0 0 lead one\n"
      "a.dat 16 0\n"
      "b.dat 212\n";
  const WfdbHeader header = parse_wfdb_header(text, "rec.hea");
  EXPECT_EQ(header.record_name, "rec");
  EXPECT_EQ(header.frequency_hz, 250.0);
  EXPECT_EQ(header.length, 1000);
  // The start counts as known only because the record line carries both a time and a date.
  EXPECT_TRUE(header.start.known);
  EXPECT_EQ(header.start.year, 2024);
  EXPECT_EQ(header.start.month, 3);
  EXPECT_EQ(header.start.day, 14);
  EXPECT_EQ(header.start.hour, 10);
  EXPECT_EQ(header.start.minute, 37);
  EXPECT_DOUBLE_EQ(header.start.second, 30.5);
  ASSERT_EQ(header.signals.size(), 3u);
  const WfdbSignalLine& a = header.signals[0];
  EXPECT_EQ(a.samples_per_frame, 2);
  EXPECT_EQ(a.byte_offset, 24);
  EXPECT_EQ(a.gain, 1716.0);
  EXPECT_EQ(a.baseline, 6.0);
  EXPECT_EQ(a.units, "uV");
  EXPECT_EQ(a.adc_zero, 3);
  EXPECT_EQ(a.description, "lead one");
  // A gain of 0 means 200; without a baseline the ADC zero is the baseline; units default to mV.
  EXPECT_EQ(header.signals[1].gain, 200.0);
  EXPECT_EQ(header.signals[1].units, "mV");
  EXPECT_EQ(header.signals[2].format, 212);
  EXPECT_EQ(header.signals[2].gain, 200.0);
}

TEST(WfdbHeader, FaultsNameTheFileLineAndKind) {
  struct Row {
    std::string text, expected;
  };
  // Each row holds a header and a piece of its report: the kind of fault, the file, and the line
  // and field. In the rows: one signal line where the record line promises 2, a signal line too
  // many, storage format 311, a slash in the record name, an unreadable number, a header with no
  // signals, one with no record line, and hour 25.
  const std::vector<Row> rows = {
      {"rec 2 360\na.dat 16\n", "inconsistent recording header: h.hea: the record line gives 2"},
      {"rec 1 360\na.dat 16\na.dat 16\n", "inconsistent recording header: h.hea: line 3"},
      {"rec 1 360\na.dat 311\n", "unsupported recording format: h.hea: line 2, storage format"},
      {"rec/2 1 360\n", "unsupported recording format: h.hea: line 1, record name"},
      {"rec 1 36x0\na.dat 16\n", "input conversion error: h.hea: line 1, sampling frequency"},
      {"rec 1 360\na.dat 16 2x00\n", "input conversion error: h.hea: line 2, gain"},
      {"rec 0 360\n", "empty recording: h.hea: no signals"},
      {"# only comments\n", "empty recording: h.hea: no record line"},
      {"rec 1 360 10 25:00:00\na.dat 16\n", "input conversion error: h.hea: line 1, start time"},
  };
  for (const Row& row : rows) {
    // Googletest builds the streamed message only when the expectation fails, so the second parse
    // runs only to show the full report.
    EXPECT_NE(failure_of([&] { parse_wfdb_header(row.text, "h.hea"); }).find(row.expected),
              std::string::npos)
        << row.text << " gave " << failure_of([&] { parse_wfdb_header(row.text, "h.hea"); });
  }
}

// Records of every format, several files and samples per frame, against the values written.
TEST(WfdbRecord, EveryFormatReadsTheValuesWritten) {
  // The seed is fixed, so a failing sample comes back at the same index on every run.
  std::mt19937 random(7);
  // Each range is symmetric and stops one above the lowest value the format can hold. For format
  // 16 that lowest value, -32768, reads as NaN (see InvalidSamplesReadAsNaN).
  const std::map<int, std::pair<int, int>> ranges = {{16, {-32767, 32767}},
                                                     {212, {-2047, 2047}},
                                                     {24, {-8388607, 8388607}},
                                                     {32, {-2147483647, 2147483647}},
                                                     {80, {-127, 127}}};
  for (const auto& [format, range] : ranges) {
    SCOPED_TRACE(format);
    constexpr std::int64_t frames = 5001;  // odd, so that format 212 ends inside a pair
    std::uniform_int_distribution<std::int32_t> value(range.first, range.second);
    // Two signals in x.dat use the format under test, the second of them at 2 samples a frame with
    // baseline 7. The third always lives in y.dat as format 16, so each case reads two files in
    // different formats.
    std::vector<WfdbWriterSignal> signals = {
        {"x.dat", format, 1, "400(-3)/uV", 0, "V1", {}},
        {"x.dat", format, 2, "12.5/mV", 7, "V2", {}},
        {"y.dat", 16, 1, "1000/V", 0, "V3", {}},
    };
    for (WfdbWriterSignal& signal : signals) {
      signal.adc.resize(static_cast<std::size_t>(frames * signal.samples_per_frame));
      for (std::int32_t& v : signal.adc) v = value(random);
      // The format-16 signal draws from the format under test's range, which for formats 24 and 32
      // is wider than 16 bits, so its values are clamped to fit.
      if (signal.format == 16 && format != 16) {
        for (std::int32_t& v : signal.adc) v = std::clamp(v, -32767, 32767);
      }
    }
    // The files stay in memory. files.at throws for any name the header should not ask for.
    const std::map<std::string, std::string> files = {
        {"x.dat", tools::wfdb_signal_bytes("x.dat", frames, signals)},
        {"y.dat", tools::wfdb_signal_bytes("y.dat", frames, signals)}};
    const WfdbHeader header = parse_wfdb_header(
        tools::wfdb_header_text("x", 500, frames, signals, "12:30:00 01/02/2003"), "x.hea");
    const SignalSet set = decode_wfdb_signals(
        header, [&](const std::string& name) -> std::string_view { return files.at(name); },
        "x.hea");
    ASSERT_EQ(set.channels.size(), 3u);
    // 2 samples a frame at a frame rate of 500 Hz make a 1000 Hz channel.
    EXPECT_EQ(set.channels[1].rate_hz, 1000.0);
    EXPECT_EQ(set.channels[1].unit, "mV");
    EXPECT_EQ(set.channels[2].label, "V3");
    // Gain and baseline for each signal, as written in the units strings above. A sample is (adc -
    // baseline) / gain, so ADC 397 on signal 0 should read (397 + 3) / 400 = 1.0. The comparison
    // is exact.
    const std::vector<std::pair<double, double>> scale = {{400, -3}, {12.5, 7}, {1000, 0}};
    for (std::size_t s = 0; s < 3; ++s) {
      ASSERT_EQ(set.channels[s].values.size(), signals[s].adc.size());
      for (std::size_t k = 0; k < signals[s].adc.size(); ++k) {
        ASSERT_EQ(set.channels[s].values[k], (signals[s].adc[k] - scale[s].second) / scale[s].first)
            << "signal " << s << " sample " << k;
      }
    }
  }
}

TEST(WfdbRecord, InvalidSamplesReadAsNaN) {
  // ADC value -32768 is format 16's invalid-sample value; the values on either side must still
  // decode, as 3 / 200 shows for the last one.
  std::vector<WfdbWriterSignal> signals = {{"x.dat", 16, 1, "200", 0, "a", {1, -32768, 3}}};
  const std::string bytes = tools::wfdb_signal_bytes("x.dat", 3, signals);
  const WfdbHeader header =
      parse_wfdb_header(tools::wfdb_header_text("x", 500, 3, signals), "x.hea");
  const SignalSet set = decode_wfdb_signals(
      header, [&](const std::string&) -> std::string_view { return bytes; }, "x.hea");
  EXPECT_TRUE(std::isnan(set.channels[0].values[1]));
  EXPECT_EQ(set.channels[0].values[2], 3.0 / 200);
}

TEST(WfdbRecord, ShortOrMixedFilesAreRefused) {
  // Two format-16 signals of 4 frames share x.dat, which makes 4 bytes a frame and 16 bytes in
  // all.
  std::vector<WfdbWriterSignal> signals = {{"x.dat", 16, 1, "200", 0, "a", {1, 2, 3, 4}},
                                           {"x.dat", 16, 1, "200", 0, "b", {1, 2, 3, 4}}};
  const std::string bytes = tools::wfdb_signal_bytes("x.dat", 4, signals);
  // Gives the failure text, or an empty string when the decode succeeds, as the loop at the end
  // relies on.
  const auto read = [&](const std::string& header_text, std::string_view file) {
    return failure_of([&] {
      decode_wfdb_signals(
          parse_wfdb_header(header_text, "x.hea"), [&](const std::string&) { return file; },
          "x.hea");
    });
  };
  const std::string header = tools::wfdb_header_text("x", 500, 4, signals);
  // 15 bytes hold 3 whole 4-byte frames plus 3 stray bytes, so the file is reported as holding 3
  // frames.
  EXPECT_NE(read(header, std::string_view(bytes).substr(0, 15))
                .find("end of file during read: x.dat: the header gives 4 frames: found \"the "
                      "file holds 3\""),
            std::string::npos);
  // Two signals in one file with different storage formats are refused at the second signal's
  // line.
  EXPECT_NE(read("x 2 500\nx.dat 16\nx.dat 212\n", bytes)
                .find("inconsistent recording header: x.hea: line 3, storage format"),
            std::string::npos);
  // No length in the header and an empty file give a length of 0, which is reported as an empty
  // recording.
  EXPECT_NE(read("x 1 500\nx.dat 16\n", "").find("empty recording"), std::string::npos);
  // Without a length, or with a length of 0, the file's size gives it.
  for (const char* record_line : {"x 2 500\n", "x 2 500 0\n", "x 2 500 0 10:00:00\n"}) {
    // 16 bytes at 4 bytes a frame give the 4 frames, so each of these headers decodes without
    // failure.
    EXPECT_EQ(read(std::string(record_line) + "x.dat 16\nx.dat 16\n", bytes), "") << record_line;
  }
  EXPECT_NE(failure_of([] { read_wfdb_record(data_file("missing.hea")); }).find("file not found"),
            std::string::npos);
}

TEST(WfdbAnnotation, RealFilesGiveTheirBeatsAndBoundaries) {
  // 100s.atr: 75 annotations, a rhythm note "+" with its aux text, 73 normal beats and one "A".
  const std::vector<Annotation> atr = read_wfdb_annotation_file(data_file("100s.atr"));
  ASSERT_EQ(atr.size(), 75u);
  std::map<std::string, int> counts;
  for (const Annotation& a : atr) counts[std::string(annotation_mnemonic(a.code))] += 1;
  EXPECT_EQ(counts, (std::map<std::string, int>{{"+", 1}, {"N", 73}, {"A", 1}}));
  EXPECT_EQ(atr[0].code, 28);
  EXPECT_EQ(atr[0].aux, "(N");
  EXPECT_EQ(atr[1].sample, 77);  // the first beat of record 100 (0.214 s at 360 Hz)
  // Annotations come out in sample order; equal samples are allowed.
  for (std::size_t k = 1; k < atr.size(); ++k) EXPECT_GE(atr[k].sample, atr[k - 1].sample);

  // sel100.q1c: 30 beats, each with QRS onset "(" num 1, its "N", and ")" num 1.
  const std::vector<Annotation> q1c = read_wfdb_annotation_file(data_file("sel100.q1c"));
  int onsets = 0;
  // The k + 2 bound keeps the look at the closing ")" inside the vector.
  for (std::size_t k = 0; k + 2 < q1c.size(); ++k) {
    if (q1c[k].code == annotation_code::wave_onset && q1c[k + 1].code == annotation_code::normal) {
      EXPECT_EQ(q1c[k].number, 1);
      EXPECT_EQ(q1c[k + 2].code, annotation_code::wave_offset);
      EXPECT_LT(q1c[k].sample, q1c[k + 1].sample);
      EXPECT_GT(q1c[k].sample, 600 * 250);  // the annotated window starts at minute 10
      ++onsets;
    }
  }
  EXPECT_EQ(onsets, 30);

  // A lead's annotation file of the 500 Hz LUDB record: wave triplets within its 5000 samples.
  const std::vector<Annotation> lead = read_wfdb_annotation_file(data_file("1.ii"));
  ASSERT_FALSE(lead.empty());
  // Every annotation falls within the 5000 samples of the record.
  for (const Annotation& a : lead) EXPECT_LT(a.sample, 5000);
}

TEST(WfdbAnnotation, WrittenAnnotationsReadBack) {
  std::mt19937 random(11);
  std::vector<WfdbWriterAnnotation> written;
  std::int64_t sample = 0;
  for (int k = 0; k < 500; ++k) {
    // Steps of up to 900 samples fit in an annotation word's 10-bit interval. Every seventh step
    // may jump up to 3,000,000 samples, which needs the long-interval form, and a step of 0 puts
    // two annotations on one sample.
    sample += std::uniform_int_distribution<std::int64_t>(0, k % 7 == 0 ? 3000000 : 900)(random);
    WfdbWriterAnnotation a;
    a.sample = sample;
    // Codes stay within 1 to 49, since code 50 is refused below. Subtype and number take negative
    // values too, to test their sign.
    a.code = std::uniform_int_distribution<int>(1, 49)(random);
    a.subtype = std::uniform_int_distribution<int>(-3, 3)(random);
    a.channel = std::uniform_int_distribution<int>(0, 2)(random);
    a.number = std::uniform_int_distribution<int>(-2, 2)(random);
    // Every fifth annotation gets aux text of 1 to 4 characters: k = 0, 5, 10, 15 give lengths 1,
    // 2, 3, 4, so both odd and even lengths are read back.
    if (k % 5 == 0) a.aux = std::string(static_cast<std::size_t>(k % 4 + 1), 'x');
    written.push_back(a);
  }
  const std::vector<Annotation> read =
      parse_wfdb_annotations(tools::wfdb_annotation_bytes(written), "w.atr");
  ASSERT_EQ(read.size(), written.size());
  for (std::size_t k = 0; k < read.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(read[k].sample, written[k].sample);
    EXPECT_EQ(read[k].code, written[k].code);
    EXPECT_EQ(read[k].subtype, written[k].subtype);
    EXPECT_EQ(read[k].channel, written[k].channel);
    EXPECT_EQ(read[k].number, written[k].number);
    EXPECT_EQ(read[k].aux, written[k].aux);
  }
}

TEST(WfdbAnnotation, DamagedFilesAreRefused) {
  // One annotation at sample 100, with code 1 and aux text "abc"; the first three rows are cut
  // from its bytes.
  const std::string good = tools::wfdb_annotation_bytes({{100, 1, 0, 0, 0, "abc"}});
  struct Row {
    std::string bytes, expected;
  };
  // The fourth row is a skip word followed by only one byte of its interval. The fifth is a word
  // whose top six bits give code 50, refused at byte 0.
  const std::vector<Row> rows = {
      {good.substr(0, good.size() - 2),
       "end of file during read: a.atr: byte 8: found \"the file "
       "ends without its closing word\""},
      {good.substr(0, 3), "end of file during read: a.atr: byte 2"},
      {good.substr(0, 5), "auxiliary text runs past the end"},
      {std::string("\x00\xEC\x00", 3),
       "end of file during read: a.atr: byte 2: found \"the file "
       "ends inside a word\""},  // a SKIP cut short
      {std::string("\x05\xC8\x00\x00", 4),
       "input conversion error: a.atr: byte 0: found "
       "\"annotation code 50\""},
  };
  for (const Row& row : rows) {
    // An empty report means the parse did not fail; it is printed so a missing error shows what
    // came back instead.
    const std::string report = failure_of([&] { parse_wfdb_annotations(row.bytes, "a.atr"); });
    EXPECT_NE(report.find(row.expected), std::string::npos) << report;
  }
}

}  // namespace
}  // namespace emap::formats

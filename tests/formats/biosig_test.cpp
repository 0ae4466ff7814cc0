// EDF, BDF and GDF files written through libbiosig and read back; files libbiosig refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "formats/biosig_file.hpp"
#include "platform/error.hpp"
#include "tests/support/failure_of.hpp"
#include "tests/support/process.hpp"

namespace emap::formats {
namespace {

using test::failure_of;

// `count` channels of `samples` values on the grid of `step` microvolts, distinct per channel.
SignalSet grid_set(std::size_t count, std::size_t samples, double rate, double step) {
  SignalSet set;
  set.rate_hz = rate;
  set.start = {true, 2024, 3, 14, 10, 25, 7.0};
  for (std::size_t c = 0; c < count; ++c) {
    Channel channel{"E" + std::to_string(c + 1), "uV", rate, step, {}};
    for (std::size_t i = 0; i < samples; ++i) {
      const auto k = static_cast<double>((i * 37 + c * 101) % 2001) - 1000.0;
      channel.values.push_back(k * step);
    }
    set.channels.push_back(std::move(channel));
  }
  return set;
}

TEST(BiosigFile, WrittenFilesReadBackExactly) {
  struct Row {
    ExportFormat format;
    const char* extension;
    std::size_t channels;
    double rate;
    double step;
    std::size_t samples;        // EDF and BDF keep the record's duration as 8 characters of text
    bool keeps_event_channels;  // EDF+ and BDF+ annotations name no channel
    bool keeps_events = true;   // libbiosig's aECG writer keeps none
  };
  const std::vector<Row> rows = {
      {ExportFormat::gdf, "gdf", 64, 1000, 2.5, 3000, true},
      {ExportFormat::edf, "edf", 120, 500, 0.078125, 3000, false},
      {ExportFormat::bdf, "bdf", 64, 2048, 10.0, 4096, false},
      {ExportFormat::hl7_aecg, "xml", 120, 500, 2.5, 2000, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.extension);
    test::ScratchFolder folder;
    SignalSet written = grid_set(row.channels, row.samples, row.rate, row.step);
    written.events = {{100, 0, "QRS onset", 0}, {180, 0, "J point", 0}, {520, 0, "T end", 3}};
    const std::string path = (folder.path() / (std::string("x.") + row.extension)).string();
    write_biosig_file(path, row.format, written);
    const SignalSet read = read_biosig_file(path);
    EXPECT_EQ(read.rate_hz, row.rate);
    ASSERT_EQ(read.channels.size(), row.channels);
    EXPECT_TRUE(read.start.known);
    EXPECT_EQ(read.start.year, 2024);
    EXPECT_EQ(read.start.month, 3);
    EXPECT_EQ(read.start.day, 14);
    EXPECT_EQ(read.start.hour, 10);
    EXPECT_EQ(read.start.minute, 25);
    EXPECT_EQ(read.start.second, 7.0);
    for (std::size_t c = 0; c < row.channels; ++c) {
      EXPECT_EQ(read.channels[c].label, written.channels[c].label);
      EXPECT_EQ(read.channels[c].unit, "uV");
      // libbiosig reads aECG digits as floating-point values, with no integer step.
      EXPECT_EQ(read.channels[c].resolution, row.format == ExportFormat::hl7_aecg ? 0.0 : row.step);
      ASSERT_EQ(read.channels[c].values, written.channels[c].values) << "channel " << c;
    }
    ASSERT_EQ(read.events.size(), row.keeps_events ? 3u : 0u);
    for (std::size_t k = 0; k < read.events.size(); ++k) {
      EXPECT_EQ(read.events[k].sample, written.events[k].sample);
      EXPECT_EQ(read.events[k].text, written.events[k].text);
      EXPECT_EQ(read.events[k].channel, row.keeps_event_channels ? written.events[k].channel : 0);
    }
    // The samples decoded here equal libbiosig's own decoding, bit for bit.
    const SignalSet library = read_biosig_file(path, BiosigDecoding::library);
    for (std::size_t c = 0; c < row.channels; ++c) {
      ASSERT_EQ(library.channels[c].values, read.channels[c].values) << "channel " << c;
    }
  }
}

// EDF+ and BDF+ annotations at every sample of a second (and at rates whose sample times are
// no short decimals) come back on their samples; records of a second, or one record.
TEST(BiosigFile, AnnotationsFallOnTheirSamples) {
  for (const bool bdf : {false, true}) {
    for (const auto& [rate, samples] :
         {std::pair{1000.0, 2000u}, {360.0, 1080u}, {1000.0, 1024u}}) {
      SCOPED_TRACE(std::to_string(rate) + (bdf ? " Hz BDF" : " Hz EDF"));
      test::ScratchFolder folder;
      SignalSet written = grid_set(3, samples, rate, 1.0);
      for (std::size_t i = 0; i < samples; i += (i < 1100 ? 1 : 97)) {
        static const char* const names[] = {"QRS onset", "mark 2", "J point", "T end"};
        written.events.push_back({static_cast<std::int64_t>(i), 0, names[i % 4], 0});
      }
      const std::string path = (folder.path() / (bdf ? "x.bdf" : "x.edf")).string();
      write_biosig_file(path, bdf ? ExportFormat::bdf : ExportFormat::edf, written);
      const SignalSet read = read_biosig_file(path);
      EXPECT_EQ(read.rate_hz, rate);
      ASSERT_EQ(read.events.size(), written.events.size());
      for (std::size_t k = 0; k < read.events.size(); ++k) {
        ASSERT_EQ(read.events[k].sample, written.events[k].sample) << k;
        ASSERT_EQ(read.events[k].text, written.events[k].text);
      }
      EXPECT_EQ(read.channels[2].values, written.channels[2].values);
    }
  }
}

// A recording without a start date written as EDF+ or BDF+ ("Startdate X") reads back without
// one, not as the 01.01.85 the date field must hold.
TEST(BiosigFile, UnknownStartDateStaysUnknown) {
  for (const ExportFormat format : {ExportFormat::edf, ExportFormat::bdf}) {
    test::ScratchFolder folder;
    SignalSet written = grid_set(2, 1000, 1000, 1.0);
    written.start = {};
    const std::string path = (folder.path() / "x.edf").string();
    write_biosig_file(path, format, written);
    EXPECT_FALSE(read_biosig_file(path).start.known);
  }
}

// A real SCP-ECG file (from the WFDB package's tests): its 8 recorded leads, rate, length and
// unit. libbiosig's decoding of its compressed samples differs from the package's own
// conversion (test.hea), so the values are not compared.
TEST(BiosigFile, RealScpFileGivesItsLeads) {
  const SignalSet set =
      read_biosig_file((test::source_dir() / "tests/formats/data/test.scp").string());
  EXPECT_EQ(set.rate_hz, 500.0);
  const std::vector<std::string> labels = {"I", "II", "V1", "V2", "V3", "V4", "V5", "V6"};
  ASSERT_EQ(set.channels.size(), labels.size());
  for (std::size_t c = 0; c < labels.size(); ++c) {
    EXPECT_EQ(set.channels[c].label, labels[c]);
    EXPECT_EQ(set.channels[c].unit, "uV");
    EXPECT_EQ(set.channels[c].rate_hz, 500.0);
    EXPECT_EQ(set.channels[c].values.size(), 5000u);
  }
}

TEST(BiosigFile, BadFilesAreRefused) {
  test::ScratchFolder folder;
  const std::string good = (folder.path() / "good.edf").string();
  write_biosig_file(good, ExportFormat::edf, grid_set(4, 2000, 1000, 1.0));
  const std::string bytes = test::read_file_bytes(good);
  const std::string truncated =
      folder.write("cut.edf", bytes.substr(0, bytes.size() - 100)).string();
  const std::string text = folder.write("text.edf", "this is not a recording\n").string();
  // More signals named than the header's size holds.
  std::string crowded_bytes = bytes;
  crowded_bytes.replace(252, 4, "1000");
  const std::string crowded = folder.write("crowded.edf", crowded_bytes).string();
  struct Row {
    std::string path, expected;
  };
  const std::vector<Row> rows = {
      {(folder.path() / "missing.gdf").string(), "file not found"},
      {text, "unsupported recording format: " + text},
      {truncated, truncated},
      {crowded, "inconsistent recording header: " + crowded + ": header size (bytes 185 to 192)"},
  };
  for (const Row& row : rows) {
    const std::string report = failure_of([&] { read_biosig_file(row.path); });
    EXPECT_NE(report.find(row.expected), std::string::npos) << report;
  }
  // A value outside EDF's 16-bit range is refused before anything is written.
  SignalSet big = grid_set(2, 10, 1000, 1.0);
  big.channels[1].values[4] = 40000.0;
  const std::string out = (folder.path() / "big.edf").string();
  EXPECT_NE(failure_of([&] {
              write_biosig_file(out, ExportFormat::edf, big);
            }).find("file cannot be written: " + out + ": channel 2 (E2), sample 5"),
            std::string::npos);
}

// A GDF header naming more channels than it holds, or longer than the file, is refused; a
// channel whose ranges give no scale is read as values that are not numbers. An aECG sample list
// holding a character that is not part of a number, a sequence without its scaling, or the
// recording's id without its root, is refused.
TEST(BiosigFile, DamagedGdfAndAecgFiles) {
  test::ScratchFolder folder;
  const std::string good = (folder.path() / "good.gdf").string();
  write_biosig_file(good, ExportFormat::gdf, grid_set(4, 2000, 1000, 1.0));
  const std::string bytes = test::read_file_bytes(good);
  std::string crowded = bytes;
  crowded[253] = '\x80';  // 32772 channels
  const std::string crowded_path = folder.write("crowded.gdf", crowded).string();
  const std::string cut_path = folder.write("cut.gdf", bytes.substr(0, 700)).string();
  EXPECT_NE(failure_of([&] { read_biosig_file(crowded_path); })
                .find("inconsistent recording header: " + crowded_path +
                      ": header length (bytes 185 to 186)"),
            std::string::npos);
  EXPECT_NE(failure_of([&] {
              read_biosig_file(cut_path);
            }).find("end of file during read: " + cut_path + ": the header gives "),
            std::string::npos);
  // Channel 1's physical and digital minimum made its maximum: a scale of 0/0.
  constexpr std::size_t channels = 4, minimum = 256 + 104 * channels;
  std::string flat = bytes;
  flat.replace(minimum, 8, bytes, minimum + 8 * channels, 8);
  flat.replace(minimum + 16 * channels, 8, bytes, minimum + 24 * channels, 8);
  const SignalSet set = read_biosig_file(folder.write("flat.gdf", flat).string());
  ASSERT_EQ(set.channels.size(), channels);
  EXPECT_TRUE(std::isnan(set.channels[0].values[0]));
  EXPECT_EQ(set.channels[1].values, grid_set(4, 2000, 1000, 1.0).channels[1].values);

  const std::string aecg = (folder.path() / "good.xml").string();
  write_biosig_file(aecg, ExportFormat::hl7_aecg, grid_set(2, 500, 1000, 1.0));
  std::string text = test::read_file_bytes(aecg);
  const std::size_t digit = text.find_first_of("0123456789", text.rfind("<digits>"));
  ASSERT_NE(digit, std::string::npos);
  text[digit] = 'q';
  const std::string damaged = folder.write("damaged.xml", text).string();
  EXPECT_NE(failure_of([&] { read_biosig_file(damaged); })
                .find("input conversion error: " + damaged + ": sample list 2, byte " +
                      std::to_string(digit + 1) + ": found \"q"),
            std::string::npos);
  // The second channel's sequence (the third: the time sequence comes first) without its origin.
  text = test::read_file_bytes(aecg);
  text.replace(text.rfind("<origin "), 8, "<Xrigin ");
  const std::string unscaled = folder.write("unscaled.xml", text).string();
  EXPECT_NE(failure_of([&] { read_biosig_file(unscaled); })
                .find("inconsistent recording header: " + unscaled +
                      ": sequence 3: found \"no origin with a value and a unit"),
            std::string::npos);
  // The recording's id without its root.
  text = test::read_file_bytes(aecg);
  text.replace(text.find(" root=\"", text.find("<id")), 7, " Qoot=\"");
  const std::string anonymous = folder.write("anonymous.xml", text).string();
  EXPECT_NE(failure_of([&] { read_biosig_file(anonymous); })
                .find("inconsistent recording header: " + anonymous +
                      ": the recording's id: found \"no root attribute"),
            std::string::npos);
}

// An SCP-ECG file cut short or with damaged section fields is refused, naming the section,
// before libbiosig reads past its end. Offsets are of the sample file's own layout.
TEST(BiosigFile, CutAndDamagedScpFilesAreRefused) {
  test::ScratchFolder folder;
  const std::string bytes =
      test::read_file_bytes(test::source_dir() / "tests/formats/data/test.scp");
  ASSERT_EQ(bytes.size(), 17494u);
  const auto with = [&](std::size_t at, std::string field) {
    return std::string(bytes).replace(at, field.size(), field);
  };
  const std::string eof = "end of file during read: ", damaged = "inconsistent recording header: ";
  struct Row {
    std::string name, bytes, expected;
  };
  const std::vector<Row> rows = {
      {"in0", bytes.substr(0, 100), eof + "P: section 0 (bytes 7 to 142)"},
      {"in1", bytes.substr(0, 160), eof + "P: section 1 (bytes 143 to 680)"},
      {"in6", bytes.substr(0, 5000), eof + "P: section 6 (bytes 2177 to 15470)"},
      {"last", bytes.substr(0, 17493), eof + "P: section 11 (bytes 17479 to 17494)"},
      {"length", with(2, std::string("\x57\x44", 2)),
       eof + "P: the record's length (bytes 3 to 6) gives 17495 bytes"},
      {"moved", with(48, std::string("\xA9\x00", 2)), damaged + "P: section 2 (bytes 169 to 200)"},
      {"resized", with(104, std::string("\xB9", 1)),
       damaged + "P: section 8 (bytes 15471 to 15655): found \"its header gives 184 bytes\""},
      {"tables", with(696, std::string("\x05\x00\x03\x00", 4)),
       damaged + "P: section 2 (bytes 681 to 712): found \"5 Huffman tables reach past"},
      {"nocodes", with(696, std::string("\x05\x00", 2)),
       damaged + "P: section 2 (bytes 681 to 712): found \"Huffman table 1 holds no codes"},
      {"lead", with(734, std::string("\x00\x00", 2)),
       damaged + "P: section 3 (bytes 713 to 802), lead 1: found \"samples 1 to 0\""},
      {"interval", with(2194, std::string("\x00\x00", 2)),
       damaged + "P: section 6 (bytes 2177 to 15470): found \"a sampling interval of 0\""},
      {"leadbytes", with(2198, "\xFF\xFF"), damaged + "P: section 6 (bytes 2177 to 15470)"},
  };
  for (const Row& row : rows) {
    const std::string path = folder.write(row.name + ".scp", row.bytes).string();
    std::string expected = row.expected;
    expected.replace(expected.find("P:"), 1, path);
    const std::string report = failure_of([&] { read_biosig_file(path); });
    EXPECT_NE(report.find(expected), std::string::npos) << row.name << ": " << report;
  }
}

}  // namespace
}  // namespace emap::formats

// MATLAB "ts" structures in MAT v5 and v7.3 files, written here through libmatio.
#include <gtest/gtest.h>
#include <matio.h>

#include <cmath>
#include <string>
#include <vector>

#include "formats/matlab_ts.hpp"
#include "platform/error.hpp"
#include "tests/support/failure_of.hpp"
#include "tests/support/process.hpp"

namespace emap::formats {
namespace {

using test::failure_of;

matvar_t* number_variable(const char* name, std::vector<double> values, std::size_t rows) {
  // Gives `rows` rows and as many columns as the values fill. With `rows` 1 the result is a row
  // vector.
  std::size_t dims[2] = {rows, values.size() / rows};
  return Mat_VarCreate(name, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, values.data(), 0);
}

matvar_t* text_variable(const char* name, const std::string& text) {
  // A 1 × length character array, the shape MATLAB gives a string.
  std::size_t dims[2] = {1, text.size()};
  return Mat_VarCreate(name, MAT_C_CHAR, MAT_T_UTF8, 2, dims, const_cast<char*>(text.data()), 0);
}

// A ts of `leads` x `frames` with value(lead, frame) = lead x 10 + frame / 100, lead 3 bad,
// fiducials QRS onset (per lead, median 101), T end and an unknown type. `numleads` as given.
void write_ts(const std::string& path, mat_ft version, std::size_t leads, std::size_t frames,
              double numleads) {
  mat_t* file = Mat_CreateVer(path.c_str(), nullptr, version);
  // In a void helper, a failed ASSERT only returns from the helper, and the calling test goes on.
  ASSERT_NE(file, nullptr);
  const char* fields[] = {"potvals",  "numleads", "numframes",      "unit",
                          "leadinfo", "fids",     "samplefrequency"};
  std::size_t one[2] = {1, 1};
  matvar_t* ts = Mat_VarCreateStruct("ts", 2, one, fields, 7);
  std::vector<double> potvals(leads * frames);
  for (std::size_t f = 0; f < frames; ++f) {
    for (std::size_t l = 0; l < leads; ++l) {
      // Lead is the fastest index, so with `leads` rows each column is one frame. Lead 5, frame 0
      // is 50; lead 2, frame 1199 is 20 + 11.99.
      potvals[f * leads + l] = static_cast<double>(l + 1) * 10.0 + static_cast<double>(f) / 100.0;
    }
  }
  Mat_VarSetStructFieldByName(ts, "potvals", 0, number_variable("potvals", potvals, leads));
  Mat_VarSetStructFieldByName(ts, "numleads", 0, number_variable("numleads", {numleads}, 1));
  Mat_VarSetStructFieldByName(ts, "numframes", 0,
                              number_variable("numframes", {static_cast<double>(frames)}, 1));
  Mat_VarSetStructFieldByName(ts, "unit", 0, text_variable("unit", "mV"));
  std::vector<double> bad(leads, 0.0);
  // A nonzero leadinfo entry marks the third lead bad. The reader gives it NaN values and a
  // "(marked bad)" label.
  bad[2] = 1.0;
  Mat_VarSetStructFieldByName(ts, "leadinfo", 0, number_variable("leadinfo", bad, 1));
  Mat_VarSetStructFieldByName(ts, "samplefrequency", 0,
                              number_variable("samplefrequency", {2000.0}, 1));
  const char* fid_fields[] = {"type", "value"};
  std::size_t three[2] = {1, 3};
  // Three fiducials, each with a type and its values. Type 2 has one frame per lead, and the
  // reader takes their median. Frames are 1-based: 101 becomes sample 100, 900 becomes 899 ("T
  // end"), and type 7, which the reader does not name, becomes "fiducial 7". The test expects the
  // events in order of their samples.
  matvar_t* fids = Mat_VarCreateStruct("fids", 2, three, fid_fields, 2);
  Mat_VarSetStructFieldByName(fids, "type", 0, number_variable("type", {2}, 1));
  Mat_VarSetStructFieldByName(fids, "value", 0, number_variable("value", {99, 101, 140}, 1));
  Mat_VarSetStructFieldByName(fids, "type", 1, number_variable("type", {5}, 1));
  Mat_VarSetStructFieldByName(fids, "value", 1, number_variable("value", {900}, 1));
  Mat_VarSetStructFieldByName(fids, "type", 2, number_variable("type", {7}, 1));
  Mat_VarSetStructFieldByName(fids, "value", 2, number_variable("value", {50}, 1));
  Mat_VarSetStructFieldByName(ts, "fids", 0, fids);
  // MAT_COMPRESSION_NONE is used for both file versions. Mat_VarWrite returns 0 on success.
  ASSERT_EQ(Mat_VarWrite(file, ts, MAT_COMPRESSION_NONE), 0);
  Mat_VarFree(ts);
  Mat_Close(file);
}

TEST(MatlabTs, BothVersionsReadTheValuesWritten) {
  // The same structure goes through the v5 and v7.3 writers, and reading must give identical
  // results from each.
  for (const mat_ft version : {MAT_FT_MAT5, MAT_FT_MAT73}) {
    SCOPED_TRACE(version);
    test::ScratchFolder folder;
    const std::string path = (folder.path() / "ts.mat").string();
    // Five leads and 1200 frames, with numleads agreeing with the lead count.
    write_ts(path, version, 5, 1200, 5);
    const SignalSet set = read_matlab_ts(path);
    EXPECT_EQ(set.rate_hz, 2000.0);
    ASSERT_EQ(set.channels.size(), 5u);
    EXPECT_EQ(set.channels[0].label, "lead 1");
    EXPECT_EQ(set.channels[2].label, "lead 3 (marked bad)");
    EXPECT_TRUE(std::isnan(set.channels[2].values[0]));
    EXPECT_EQ(set.channels[4].unit, "mV");
    ASSERT_EQ(set.channels[4].values.size(), 1200u);
    EXPECT_EQ(set.channels[4].values[0], 50.0);
    EXPECT_EQ(set.channels[1].values[1199], 20.0 + 11.99);
    // Frame numbers are 1-based; the per-lead QRS onsets give their median.
    ASSERT_EQ(set.events.size(), 3u);
    EXPECT_EQ(set.events[0].text, "fiducial 7");
    EXPECT_EQ(set.events[1].text, "QRS onset");
    EXPECT_EQ(set.events[1].sample, 100);
    EXPECT_EQ(set.events[2].text, "T end");
    EXPECT_EQ(set.events[2].sample, 899);
  }
}

TEST(MatlabTs, BadFilesAreRefused) {
  test::ScratchFolder folder;
  const std::string counts = (folder.path() / "counts.mat").string();
  // numleads 6 against a potvals of 4 leads must be refused as an inconsistent header.
  write_ts(counts, MAT_FT_MAT5, 4, 100, 6);
  // Text that only looks like a MAT header is not a readable MAT file.
  const std::string text = folder.write("text.mat", "MATLAB 5.0 but not really\n").string();
  const std::string no_ts = (folder.path() / "other.mat").string();
  {
    // A valid MAT file holding only `x` tests the error for a missing `ts` variable.
    mat_t* file = Mat_CreateVer(no_ts.c_str(), nullptr, MAT_FT_MAT5);
    matvar_t* x = number_variable("x", {1, 2}, 1);
    Mat_VarWrite(file, x, MAT_COMPRESSION_NONE);
    Mat_VarFree(x);
    Mat_Close(file);
  }
  struct Row {
    std::string path, expected;
  };
  const std::vector<Row> rows = {
      {counts, "inconsistent recording header: " + counts + ": ts.numleads"},
      {text, "unsupported recording format: " + text},
      {no_ts, "unsupported recording format: " + no_ts + ": variable ts"},
      {(folder.path() / "none.mat").string(), "file not found"},
  };
  for (const Row& row : rows) {
    const std::string report = failure_of([&] { read_matlab_ts(row.path); });
    EXPECT_NE(report.find(row.expected), std::string::npos) << report;
  }
}

}  // namespace
}  // namespace emap::formats
